#pragma once
// Audio file recording: the microphone recorded to an AAC file in an MPEG-4
// container (".m4a"), with a level meter. AudioRecorders makes a recorder for
// one file; the recorder records it once.

#include <filesystem>
#include <memory>

#include "base/result.h"

namespace platform {

struct AudioRecordingFormat {
  int sampleRate = 16000;
  int channels = 1;
  // Encoder bit rate in bit/s.
  int bitRate = 24000;
  bool operator==(const AudioRecordingFormat&) const = default;
};

// The level a recorder reports for silence and when nothing was measured yet.
inline constexpr float kSilenceDecibels = -160.0f;

// One recording to one file. Thread-safe.
class AudioFileRecorder {
 public:
  // Destroying a recorder that still records cancels the recording.
  virtual ~AudioFileRecorder() = default;

  const std::filesystem::path& path() const { return path_; }

  // Starts capturing into path() (a file already there is replaced; the new
  // one is created with mode 0600 and without following a link). Returns once
  // capture runs; fails, leaving nothing running, when it cannot start (no
  // microphone, no sound server, an unwritable folder). Only once.
  virtual base::Status record() = 0;

  // Ends the recording and finishes the file (end of stream, so that it is
  // playable), waiting until it is written. Fails when the file could not be
  // finished. Nothing happens when not recording.
  virtual base::Status stop() = 0;

  // Ends the recording at once and deletes the file.
  virtual void cancel() = 0;

  virtual bool isRecording() const = 0;

  // The average power of the first channel over the last 0.05 s, in decibels
  // full scale (0 is full scale); kSilenceDecibels before the first
  // measurement and after the recording ended.
  virtual float averagePower() const = 0;

 protected:
  explicit AudioFileRecorder(std::filesystem::path path) : path_(std::move(path)) {}

 private:
  std::filesystem::path path_;
};

class AudioRecorders {
 public:
  virtual ~AudioRecorders() = default;

  // A recorder for `path` in `format`, not yet recording. Fails when the
  // format cannot be recorded here (no encoder) or `path` is not usable.
  virtual base::Result<std::unique_ptr<AudioFileRecorder>> makeRecorder(
      const std::filesystem::path& path, const AudioRecordingFormat& format) = 0;
};

}  // namespace platform
