#pragma once
// Random-access views of long audio for the chunk loop: samples in memory,
// or a temporary file of raw mono float samples mapped into memory.
// Sources are immutable; several threads may copy from one at once into
// different destinations.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hearken/app_logger.h"

namespace hearken {

// The stream a source or live stream belongs to.
enum class AudioSource { microphone, system };
inline std::string_view toString(AudioSource source) {
  return source == AudioSource::microphone ? "microphone" : "system";
}

class AudioSampleSource {
 public:
  virtual ~AudioSampleSource() = default;
  virtual std::int64_t sampleCount() const = 0;
  // Copies min(count, sampleCount − offset) samples from `offset` (a negative
  // offset reads from 0) to the start of `destination`; other slots are left
  // as they were.
  virtual void copySamples(float* destination, std::int64_t offset, std::int64_t count) const = 0;
};

class ArrayAudioSampleSource final : public AudioSampleSource {
 public:
  explicit ArrayAudioSampleSource(std::vector<float> samples) : samples_(std::move(samples)) {}
  std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
  void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;
  const std::vector<float>& samples() const { return samples_; }

 private:
  std::vector<float> samples_;
};

class DiskBackedAudioSampleSource final : public AudioSampleSource {
 public:
  // Maps the whole file read-only.
  static DiskBackedAudioSampleSource map(const std::filesystem::path& file);

  std::int64_t sampleCount() const override { return sampleCount_; }
  void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;
  const std::filesystem::path& fileURL() const { return file_; }
  static constexpr int floatStride = 4;
  // Deletes the temporary file; never reports a failure.
  void cleanup() const;

 private:
  struct Mapping;
  std::shared_ptr<const Mapping> mapping_;
  std::filesystem::path file_;
  std::int64_t sampleCount_ = 0;
};

class AudioSourceError : public std::exception {
 public:
  explicit AudioSourceError(std::string message)
      : message_(std::move(message)), description_("Processing failed: " + message_) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string message_;
  std::string description_;
};

// Streams an audio file of any length through the resampler into a
// temporary file "hearken-streaming-<UUID>.raw" in `temporaryDirectory` (the
// private runtime directory), created exclusively with mode 0600; only two
// fixed-size buffers are held while decoding. The caller owns the result and
// calls cleanup() when done; when building fails the file is removed.
class AudioSourceFactory {
 public:
  AudioSourceFactory(std::shared_ptr<platform::SystemLog> log, std::filesystem::path temporaryDirectory);

  // The source and the seconds the build took. Throws AudioSourceError.
  std::pair<DiskBackedAudioSampleSource, double> makeDiskBackedSource(const std::filesystem::path& audioFile,
                                                                      int targetSampleRate) const;

  static constexpr std::int64_t inputFrames = 16384;

 private:
  AppLogger logger_;
  std::filesystem::path temporaryDirectory_;
};

}  // namespace hearken
