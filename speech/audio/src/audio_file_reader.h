#pragma once
// AudioFileReader: the frames of an audio file, as 32-bit float interleaved
// samples at the file's own rate and channel count, read in order. Formats
// libsndfile reads (WAV, FLAC, Ogg...) go through it; every other format the
// platform's media framework decodes (AAC in MP4, the recordings this
// product makes, MP3, Opus...) goes through a GStreamer decodebin pipeline.
// Not thread-safe; one reader per file.
//
// Failures throw AudioFileError with the reason.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace hearken::detail {

class AudioFileReader {
 public:
  virtual ~AudioFileReader() = default;
  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;
  // The frame count when the format tells it up front (a header's count, or
  // the container's duration at the file's rate, which a lossy codec's
  // padding can make differ by a frame block); -1 when not.
  virtual std::int64_t frameCountHint() const = 0;
  // Reads up to `frames` frames into `interleaved` (frames × channels
  // values); 0 at the end.
  virtual std::int64_t read(float* interleaved, std::int64_t frames) = 0;
};

std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path);

}  // namespace hearken::detail
