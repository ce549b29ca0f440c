#include "quill/ultra/pcm_recorder.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "hearken/audio_converter.h"
#include "platform/audio_capture.h"

namespace quill {

namespace {

constexpr double kTargetRate = 16000;
constexpr std::uint32_t kFramesPerBlock = 4096;

}  // namespace

// What the capture thread shares with the recorder.
struct PCMRecorder::Buffer {
  std::mutex mutex;
  std::vector<float> samples;  // mono, at the input rate
  float level = 0;
  std::size_t limit = 0;  // samples a recording may keep
  bool limitReached = false;

  // Mixes a block down to mono, keeps it (up to the limit) and its level.
  // True when this block reached the limit.
  bool append(const platform::CapturedAudio& audio) {
    if (audio.frames == 0 || audio.channels == 0 || audio.samples.size() < std::size_t(audio.frames) * audio.channels) {
      return false;
    }
    std::vector<float> mono(audio.frames);
    if (audio.channels == 1) {
      std::copy_n(audio.samples.begin(), audio.frames, mono.begin());
    } else {
      const float scale = 1.0f / static_cast<float>(audio.channels);
      for (std::uint32_t f = 0; f < audio.frames; ++f) {
        float sum = 0;
        for (std::uint32_t c = 0; c < audio.channels; ++c) sum += audio.samples[std::size_t(f) * audio.channels + c];
        mono[f] = sum * scale;
      }
    }
    double squares = 0;
    for (float s : mono) squares += double(s) * s;
    const float rms = static_cast<float>(std::sqrt(squares / static_cast<double>(mono.size())));

    std::lock_guard lock(mutex);
    level = std::min(3.0f * rms, 1.0f);
    const std::size_t room = limit > samples.size() ? limit - samples.size() : 0;
    samples.insert(samples.end(), mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(std::min(room, mono.size())));
    if (room >= mono.size() || limitReached) return false;
    limitReached = true;
    return true;
  }
};

PCMRecorder::PCMRecorder(std::shared_ptr<platform::AudioCapture> capture, std::shared_ptr<platform::SystemLog> log,
                         Options options)
    : capture_(std::move(capture)),
      log_(std::move(log)),
      options_(std::move(options)),
      buffer_(std::make_shared<Buffer>()) {}

PCMRecorder::~PCMRecorder() { stop(); }

base::Status PCMRecorder::start() {
  if (running_) return {};
  {
    std::lock_guard lock(buffer_->mutex);
    buffer_->samples.clear();
    buffer_->level = 0;
    buffer_->limitReached = false;
  }
  conversionPending_ = false;
  const base::Error noInput{kNoInputDevice, "No microphone is available."};
  if (!capture_) return base::failure(noInput);
  auto input = capture_->defaultInput();
  if (!input.ok() || !(input->sampleRate > 0) || input->channels == 0) return base::failure(noInput);

  platform::AudioStreamRequest request;
  request.source = input->name;
  request.streamName = "Ultra dictation";
  request.framesPerBlock = kFramesPerBlock;
  std::weak_ptr<Buffer> weak = buffer_;
  const LinePrinter print = options_.print;
  const auto onLimit = options_.onLimitReached;
  const auto seconds = options_.maxDuration.count();
  const std::string limit = seconds % 60 == 0 ? std::to_string(seconds / 60) + "-minute" : std::to_string(seconds) + "-second";
  auto opened = capture_->openStream(
      request,
      [weak, print, onLimit, limit](const platform::CapturedAudio& audio) {
        auto buffer = weak.lock();
        if (!buffer || !buffer->append(audio)) return;
        printLine(print, "⚠️ [Ultra] The recording reached its " + limit + " limit — later audio is not kept");
        if (onLimit) onLimit();
      },
      [print](const base::Error& error) {
        printLine(print, "⚠️ [Ultra] The microphone stopped delivering audio: " + error.message);
      });
  if (!opened.ok()) return base::failure(opened.error());
  stream_ = std::move(opened.value());
  inputSampleRate_ = stream_->sampleRate();
  {
    std::lock_guard lock(buffer_->mutex);
    buffer_->limit = static_cast<std::size_t>(inputSampleRate_ * static_cast<double>(options_.maxDuration.count()));
  }
  if (auto started = stream_->start(); !started.ok()) {
    stop();
    return started;
  }
  running_ = true;
  return {};
}

void PCMRecorder::stop() {
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  running_ = false;
  std::lock_guard lock(buffer_->mutex);
  buffer_->level = 0;
}

base::Result<std::vector<float>> PCMRecorder::stopAndTakeSamples() {
  if (!running_ && !conversionPending_) return std::vector<float>{};
  stop();
  std::vector<float> taken;
  {
    std::lock_guard lock(buffer_->mutex);
    taken.swap(buffer_->samples);
  }
  conversionPending_ = false;
  if (taken.empty() || inputSampleRate_ == kTargetRate) return taken;
  try {
    return hearken::AudioConverter(log_, kTargetRate).resample(taken, inputSampleRate_);
  } catch (const std::exception& error) {
    // Kept for another attempt; nothing else writes to a stopped buffer.
    {
      std::lock_guard lock(buffer_->mutex);
      buffer_->samples.swap(taken);
    }
    conversionPending_ = true;
    return base::failure("ultra.conversion", error.what());
  }
}

void PCMRecorder::cancel() {
  if (!running_ && !conversionPending_) return;
  stop();
  conversionPending_ = false;
  std::lock_guard lock(buffer_->mutex);
  buffer_->samples.clear();
}

float PCMRecorder::level() const {
  std::lock_guard lock(buffer_->mutex);
  return buffer_->level;
}

}  // namespace quill
