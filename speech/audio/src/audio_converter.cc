#include "hearken/audio_converter.h"

#include "audio_file_reader.h"

#include <soxr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace hearken {
namespace {

std::string describeKind(AudioConverterError::Kind kind) {
  switch (kind) {
    case AudioConverterError::Kind::conversionFailed: return "Audio conversion failed: Unknown error";
    case AudioConverterError::Kind::sampleBufferCopyFailed: return "Failed to copy samples from CMSampleBuffer (status: 0)";
    case AudioConverterError::Kind::failedToCreateConverter: return "Failed to create audio converter";
    case AudioConverterError::Kind::failedToCreateBuffer: return "Failed to create conversion buffer";
    case AudioConverterError::Kind::sampleBufferFormatMissing:
      return "Sample buffer is missing a valid audio format description.";
    case AudioConverterError::Kind::failedToCreateSourceFormat:
      return "Failed to create a source audio format description for CMSampleBuffer.";
  }
  return "Audio conversion failed: Unknown error";
}

// Mono by averaging the channels (one channel is copied as is).
std::vector<float> downmix(const AudioPCMBuffer& buffer) {
  const auto frames = buffer.frameLength();
  std::vector<float> mono(static_cast<std::size_t>(frames));
  if (buffer.channelCount == 1) {
    std::copy(buffer.samples.begin(), buffer.samples.begin() + frames, mono.begin());
    return mono;
  }
  const float scale = 1.0f / static_cast<float>(buffer.channelCount);
  for (std::int64_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < buffer.channelCount; ++c) sum += buffer.sample(c, i);
    mono[static_cast<std::size_t>(i)] = scale * sum;
  }
  return mono;
}

// Appends the low `bytes` bytes of `value`, least significant first.
void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

AudioConverterError::AudioConverterError(Kind kind) : kind_(kind), description_(describeKind(kind)) {}

AudioConverterError AudioConverterError::conversionFailed(std::string underlying) {
  AudioConverterError error(Kind::conversionFailed);
  error.description_ = "Audio conversion failed: " + (underlying.empty() ? std::string("Unknown error") : underlying);
  return error;
}

AudioConverterError AudioConverterError::sampleBufferCopyFailed(std::int32_t status) {
  AudioConverterError error(Kind::sampleBufferCopyFailed);
  error.description_ = "Failed to copy samples from CMSampleBuffer (status: " + std::to_string(status) + ")";
  return error;
}

float AudioPCMBuffer::sample(int channel, std::int64_t frame) const {
  const auto index = interleaved ? frame * channelCount + channel : channel * frameLength() + frame;
  return samples[static_cast<std::size_t>(index)];
}

std::string formatDouble(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
  }
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

AudioConverter::AudioConverter(std::shared_ptr<platform::SystemLog> log, double sampleRate, bool debug)
    : logger_(std::move(log), "AudioConverter"), target_{sampleRate, 1, false}, debug_(debug) {
  if (!(sampleRate > 0) || !std::isfinite(sampleRate)) throw AudioConverterError(AudioConverterError::Kind::failedToCreateConverter);
}

std::vector<float> AudioConverter::resample(const std::vector<float>& samples, double fromRate) const {
  if (samples.empty() || fromRate == target_.sampleRate) return samples;
  if (!(fromRate > 0) || !std::isfinite(fromRate)) {
    throw AudioConverterError(AudioConverterError::Kind::failedToCreateSourceFormat);
  }
  if (samples.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw AudioConverterError(AudioConverterError::Kind::failedToCreateBuffer);
  }
  // Straight from the caller's samples: no buffer copy, no mono copy.
  return convertMono(samples.data(), samples.size(), fromRate, target_.sampleRate);
}

std::vector<float> AudioConverter::resampleBuffer(const AudioPCMBuffer& buffer) const {
  const bool matches = buffer.sampleRate == target_.sampleRate && buffer.channelCount == target_.channelCount &&
                       buffer.interleaved == target_.interleaved;
  if (matches) return std::vector<float>(buffer.samples.begin(), buffer.samples.begin() + buffer.frameLength());
  return convertBuffer(buffer, target_.sampleRate);
}

std::vector<float> AudioConverter::convertBuffer(const AudioPCMBuffer& buffer, double destinationRate) const {
  if (buffer.channelCount >= 3) return manualPath(buffer, destinationRate);
  if (buffer.channelCount < 1 || !(buffer.sampleRate > 0) || !(destinationRate > 0)) {
    throw AudioConverterError(AudioConverterError::Kind::failedToCreateConverter);
  }
  if (buffer.channelCount == 1) {
    // One channel is its own mono: read in place.
    return convertMono(buffer.samples.data(), static_cast<std::size_t>(buffer.frameLength()), buffer.sampleRate,
                       destinationRate);
  }
  const std::vector<float> mono = downmix(buffer);
  return convertMono(mono.data(), mono.size(), buffer.sampleRate, destinationRate);
}

std::vector<float> AudioConverter::convertMono(const float* mono, std::size_t count, double fromRate,
                                               double destinationRate) const {
  const double ratio = destinationRate / fromRate;
  const double estimate = std::ceil(static_cast<double>(count) * ratio);
  if (estimate >= 4294967296.0) throw AudioConverterError(AudioConverterError::Kind::failedToCreateBuffer);
  std::vector<float> output;
  if (fromRate == destinationRate) {
    output.assign(mono, mono + count);
  } else if (count > 0) {
    output.resize(static_cast<std::size_t>(estimate) + 16);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t done = 0;
    soxr_error_t error = soxr_oneshot(fromRate, destinationRate, 1, mono, count, nullptr, output.data(),
                                      output.size(), &done, &io, &quality, nullptr);
    if (error) throw AudioConverterError::conversionFailed(error);
    output.resize(done);
  }
  if (debug_) {
    const double ratioOut = count == 0 ? 0.0 : static_cast<double>(output.size()) / static_cast<double>(count);
    logger_.debug("Audio conversion: " + std::to_string(count) + " samples \u2192 " +
                  std::to_string(output.size()) + " samples, ratio: " + formatDouble(ratioOut));
  }
  return output;
}

std::vector<float> AudioConverter::manualPath(const AudioPCMBuffer& buffer, double destinationRate) const {
  const std::vector<float> mono = downmix(buffer);
  if (buffer.sampleRate == destinationRate) return mono;
  const double step = buffer.sampleRate / destinationRate;
  const auto n = static_cast<std::size_t>(static_cast<double>(mono.size()) / step);
  std::vector<float> out(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const double position = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(position);
    if (k + 1 < mono.size()) {
      const auto f = static_cast<float>(position - static_cast<double>(k));
      out[i] = mono[k] * (1 - f) + mono[k + 1] * f;
    } else if (k < mono.size()) {
      out[i] = mono[k];
    }
  }
  if (debug_) {
    logger_.debug("Manual resampling: " + std::to_string(buffer.channelCount) + " channels \u2192 mono, " +
                  formatDouble(buffer.sampleRate) + "Hz \u2192 " + formatDouble(destinationRate) + "Hz");
  }
  return out;
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& path) const {
  const auto file = detail::openAudioFile(path);
  const int rate = file->sampleRate();
  const int channels = std::max(file->channels(), 1);
  const std::int64_t chunk = std::max<std::int64_t>(4096, rate);
  std::vector<float> collected;
  if (file->frameCountHint() > 0) collected.reserve(static_cast<std::size_t>(file->frameCountHint()));
  std::vector<float> frames(static_cast<std::size_t>(chunk * channels));
  for (;;) {
    const std::int64_t got = file->read(frames.data(), chunk);
    if (got <= 0) break;
    AudioPCMBuffer part{static_cast<double>(rate), channels, true,
                        std::vector<float>(frames.begin(), frames.begin() + got * channels)};
    const auto mono = downmix(part);
    collected.insert(collected.end(), mono.begin(), mono.end());
  }
  if (collected.empty()) return {};
  if (rate == target_.sampleRate) return collected;
  return resample(collected, rate);
}

std::optional<std::int64_t> estimatedSampleCount(const std::filesystem::path& path, std::int64_t targetRate) {
  const auto file = detail::openAudioFile(path);
  const std::int64_t rate = file->sampleRate();
  if (rate <= 0) throw AudioFileError("Invalid audio file " + path.string() + ": sample rate " + std::to_string(rate));
  const std::int64_t frames = file->frameCountHint();
  if (frames < 0) return std::nullopt;
  std::int64_t scaled = 0;
  if (targetRate < 0 || __builtin_mul_overflow(frames, targetRate, &scaled) ||
      scaled > std::numeric_limits<std::int64_t>::max() - rate) {
    throw AudioFileError("Invalid audio file " + path.string() + ": length of " + std::to_string(frames) +
                         " frames out of range");
  }
  return (scaled + rate - 1) / rate;
}

std::string AudioWAV::header(std::size_t sampleCount, double sampleRate) {
  constexpr std::size_t kFieldMax = std::numeric_limits<std::uint32_t>::max();
  constexpr double kFieldEnd = 4294967296.0;  // 2^32, the first value a field cannot hold
  // The RIFF size counts the data and 36 header bytes; both are 32-bit fields.
  if (sampleCount > (kFieldMax - 36) / 2) throw AudioConverterError(AudioConverterError::Kind::failedToCreateBuffer);
  // The byte rate is the larger of the two rate fields; NaN fails both comparisons.
  if (!(sampleRate >= 0 && sampleRate * 2 < kFieldEnd)) {
    throw AudioConverterError(AudioConverterError::Kind::failedToCreateSourceFormat);
  }
  const auto dataSize = static_cast<std::uint32_t>(sampleCount * 2);
  std::string out;
  out.reserve(44);
  out += "RIFF";
  appendLittleEndian(out, dataSize + 36, 4);
  out += "WAVEfmt ";
  appendLittleEndian(out, 16, 4);  // format chunk size
  appendLittleEndian(out, 1, 2);   // integer PCM
  appendLittleEndian(out, 1, 2);   // channels
  appendLittleEndian(out, static_cast<std::uint32_t>(sampleRate), 4);
  appendLittleEndian(out, static_cast<std::uint32_t>(sampleRate * 2), 4);
  appendLittleEndian(out, 2, 2);   // block align
  appendLittleEndian(out, 16, 2);  // bits per sample
  out += "data";
  appendLittleEndian(out, dataSize, 4);
  return out;
}

std::string AudioWAV::data(const std::vector<float>& samples, double sampleRate, bool normalize) {
  std::string out = header(samples.size(), sampleRate);
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  const bool scale = normalize && peak > 0;
  out.reserve(out.size() + samples.size() * 2);
  for (float s : samples) {
    const float x = scale ? s / peak : s;
    std::int16_t value = 32767;
    if (x < 1.0f) value = static_cast<std::int16_t>(std::max(x, -1.0f) * 32767.0f);
    appendLittleEndian(out, static_cast<std::uint16_t>(value), 2);
  }
  return out;
}

}  // namespace hearken
