#include <soxr.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "base/clock.h"
#include "base/safe_file.h"
#include "base/uuid.h"
#include "hearken/audio_converter.h"
#include "hearken/audio_sample_source.h"

#include "audio_file_reader.h"

namespace hearken {

namespace fs = std::filesystem;

namespace {

struct SoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

// Decodes the file chunk by chunk, mixes to mono, resamples and appends the
// samples to `out`. Returns the number of samples written.
std::int64_t streamConvert(detail::AudioFileReader& file, double outputRate, base::File& out) {
  const std::int64_t frames = AudioSourceFactory::inputFrames;
  const int channels = file.channels();
  const int inputRate = file.sampleRate();
  std::vector<float> input;
  try {
    input.resize(static_cast<std::size_t>(frames * channels));
  } catch (const std::bad_alloc&) {
    throw AudioSourceError("Failed to allocate input buffer (" + std::to_string(frames) + " frames)");
  }
  const double capacityDouble = std::ceil(outputRate * static_cast<double>(frames) / inputRate);
  if (!(capacityDouble < 4294967296.0)) {
    throw AudioSourceError("Failed to allocate output buffer (" + formatDouble(capacityDouble) + " frames)");
  }
  const auto capacity = std::max<std::size_t>(1024, static_cast<std::size_t>(capacityDouble));
  std::vector<float> mono(static_cast<std::size_t>(frames));
  std::vector<float> output;
  try {
    output.resize(capacity);
  } catch (const std::bad_alloc&) {
    throw AudioSourceError("Failed to allocate output buffer (" + std::to_string(capacity) + " frames)");
  }
  std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter> resampler;
  if (static_cast<double>(inputRate) != outputRate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr));
    if (error || !resampler) throw AudioSourceError(std::string("Audio conversion failed: ") + (error ? error : "no resampler"));
  }
  std::int64_t total = 0;
  auto write = [&](const float* samples, std::size_t count) {
    if (count == 0) return;
    auto status = out.write(samples, count * sizeof(float));
    if (!status) throw fs::filesystem_error(status.error().message, out.path(),
                                            std::error_code(status.error().errorNumber, std::generic_category()));
    total += static_cast<std::int64_t>(count);
  };
  bool ended = false;
  while (!ended) {
    std::int64_t got = 0;
    try {
      got = file.read(input.data(), frames);
    } catch (const AudioFileError& error) {
      throw AudioSourceError(std::string("Failed while reading audio: ") + error.what());
    }
    ended = got <= 0;
    const std::size_t n = ended ? 0 : static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < n; ++i) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += input[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
      mono[i] = sum / static_cast<float>(channels);
    }
    if (!resampler) {
      write(mono.data(), n);
      continue;
    }
    // Feed the chunk (or, at the end, flush) and drain what the resampler has.
    const float* in = ended ? nullptr : mono.data();
    std::size_t remaining = n;
    do {
      std::size_t used = 0;
      std::size_t produced = 0;
      soxr_error_t error = soxr_process(resampler.get(), in, remaining, &used, output.data(), output.size(), &produced);
      if (error) throw AudioSourceError(std::string("Audio conversion failed: ") + error);
      write(output.data(), produced);
      if (in) {
        in += used;
        remaining -= used;
      }
      if (ended && produced == 0) break;
      if (!ended && remaining == 0 && produced < output.size()) break;
    } while (true);
  }
  return total;
}

}  // namespace

AudioSourceFactory::AudioSourceFactory(std::shared_ptr<platform::SystemLog> log, fs::path temporaryDirectory)
    : logger_(std::move(log), "AudioSourceFactory"), temporaryDirectory_(std::move(temporaryDirectory)) {}

std::pair<DiskBackedAudioSampleSource, double> AudioSourceFactory::makeDiskBackedSource(const fs::path& audioFile,
                                                                                        int targetSampleRate) const {
  const auto start = base::Clock::system().monotonicNow();
  if (targetSampleRate <= 0) throw AudioSourceError("Unsupported target sample rate " + std::to_string(targetSampleRate));
  const fs::path temporary = temporaryDirectory_ / ("hearken-streaming-" + base::Uuid::random().toString() + ".raw");
  bool created = false;
  try {
    const auto file = detail::openAudioFile(audioFile);
    const int channels = file->channels();
    const int inputRate = file->sampleRate();

    auto handle = base::createExclusive(temporary, 0600);
    if (!handle) throw AudioSourceError("Failed to create temporary audio buffer at " + temporary.string());
    created = true;
    if (channels < 1 || inputRate < 1) {
      throw AudioSourceError("Unsupported audio format " + std::to_string(inputRate) + " Hz, " +
                             std::to_string(channels) + " channels; failed to create converter");
    }
    logger_.debug("Streaming conversion " + formatDouble(inputRate) + "Hz\u00d7" + std::to_string(channels) +
                  "ch \u2192 " + formatDouble(targetSampleRate) + "Hz\u00d71ch");
    std::int64_t total = 0;
    try {
      total = streamConvert(*file, targetSampleRate, handle.value());
    } catch (const std::exception& e) {
      logger_.error(std::string("Streaming conversion failed before file mapping: ") + e.what());
      throw;
    }
    if (auto synced = handle.value().sync(); !synced) throw fs::filesystem_error(synced.error().message, temporary, std::error_code(synced.error().errorNumber, std::generic_category()));
    if (auto closed = handle.value().close(); !closed) throw fs::filesystem_error(closed.error().message, temporary, std::error_code(closed.error().errorNumber, std::generic_category()));
    std::error_code sizeError;
    const auto size = fs::file_size(temporary, sizeError);
    if (!sizeError) logger_.debug("Streaming audio temp file size=" + std::to_string(size) + " bytes");
    logger_.debug("Streaming audio total samples=" + std::to_string(total));
    auto source = DiskBackedAudioSampleSource::map(temporary);
    if (source.sampleCount() != total) {
      logger_.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount()) +
                      ", tracked=" + std::to_string(total) + "); continuing");
    }
    const double seconds =
        std::chrono::duration<double>(base::Clock::system().monotonicNow() - start).count();
    return {std::move(source), seconds};
  } catch (const AudioSourceError&) {
    if (created) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
    }
    throw;
  } catch (const std::exception& e) {
    if (created) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
    }
    const std::string message = std::string("Streaming audio source creation failed: ") + e.what();
    logger_.error(message);
    throw AudioSourceError(message);
  }
}

}  // namespace hearken
