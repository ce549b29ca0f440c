#pragma once
// AudioConverter: turns audio of any rate and channel count into mono 32-bit
// float samples at one target rate (16000 Hz unless chosen otherwise).
// Resampling goes through libsoxr at very-high quality; buffers of three or
// more channels take a manual path (channel average, linear interpolation).
// Stateless after creation; concurrent calls share nothing.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hearken/app_logger.h"

namespace hearken {

class AudioConverterError : public std::exception {
 public:
  enum class Kind {
    conversionFailed,
    sampleBufferCopyFailed,
    failedToCreateConverter,
    failedToCreateBuffer,
    sampleBufferFormatMissing,
    failedToCreateSourceFormat,
  };
  // conversionFailed with an underlying description (empty: "Unknown error").
  static AudioConverterError conversionFailed(std::string underlying = {});
  static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
  explicit AudioConverterError(Kind kind);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Kind kind_;
  std::string description_;
};

// An audio file that cannot be opened or read; what() is libsndfile's reason.
class AudioFileError : public std::exception {
 public:
  explicit AudioFileError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A buffer of 32-bit float PCM frames, interleaved or one channel after the other.
struct AudioPCMBuffer {
  double sampleRate = 16000;
  int channelCount = 1;
  bool interleaved = false;
  std::vector<float> samples;  // frameLength × channelCount values

  std::int64_t frameLength() const { return channelCount > 0 ? static_cast<std::int64_t>(samples.size()) / channelCount : 0; }
  float sample(int channel, std::int64_t frame) const;
};

struct AudioFormat {
  double sampleRate = 16000;
  int channelCount = 1;
  bool interleaved = false;
};

class AudioConverter {
 public:
  AudioConverter(std::shared_ptr<platform::SystemLog> log, double sampleRate = 16000, bool debug = false);

  const AudioFormat& targetFormat() const { return target_; }

  // Equal rates or no samples: the input unchanged.
  std::vector<float> resample(const std::vector<float>& samples, double fromRate) const;
  // A buffer already in the target format is copied as is.
  std::vector<float> resampleBuffer(const AudioPCMBuffer& buffer) const;
  // The conversion core: the first channel of the converted audio at `destinationRate`.
  std::vector<float> convertBuffer(const AudioPCMBuffer& buffer, double destinationRate) const;
  // The whole file (any format libsndfile reads), mono at the target rate.
  std::vector<float> resampleAudioFile(const std::filesystem::path& path) const;

 private:
  std::vector<float> manualPath(const AudioPCMBuffer& buffer, double destinationRate) const;
  // Resamples mono samples (read in place, not copied) with libsoxr.
  std::vector<float> convertMono(const float* mono, std::size_t count, double fromRate, double destinationRate) const;

  AppLogger logger_;
  AudioFormat target_;
  bool debug_;
};

// How many samples the audio file holds at `targetRate`, from the length its
// reader (the converter's) tells up front: ⌈targetRate × frames ÷ rate⌉.
// None when the format tells no length before it is decoded. Throws
// AudioFileError when the file cannot be opened, has no sample rate, or
// tells a length out of range.
std::optional<std::int64_t> estimatedSampleCount(const std::filesystem::path& path, std::int64_t targetRate);

struct AudioWAV {
  // 16-bit mono PCM WAV bytes; with `normalize`, samples are scaled by their
  // peak. Throws what header() throws, before anything is allocated.
  static std::string data(const std::vector<float>& samples, double sampleRate, bool normalize);
  // The 44-byte header of `sampleCount` samples at `sampleRate` (the rate and
  // the byte rate truncated to whole numbers). Every size field is 32 bits:
  // throws AudioConverterError failedToCreateBuffer when the data and its
  // 36 header bytes exceed them, and failedToCreateSourceFormat when the
  // rate or the byte rate (rate × 2) is negative, not a number or too large.
  static std::string header(std::size_t sampleCount, double sampleRate);
};

// "44100.0" for whole numbers, else the shortest text that reads back the same.
std::string formatDouble(double value);

}  // namespace hearken
