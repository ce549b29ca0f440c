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
  std::vector<float> samples;  // mono, at the input rate; every block of the recording
  float level = 0;

  // Mixes a block down to mono and keeps it and its level.
  void append(const platform::CapturedAudio& audio) {
    if (audio.frames == 0 || audio.channels == 0 || audio.samples.size() < std::size_t(audio.frames) * audio.channels) {
      return;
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
    samples.insert(samples.end(), mono.begin(), mono.end());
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
  auto opened = capture_->openStream(
      request,
      [weak](const platform::CapturedAudio& audio) {
        if (auto buffer = weak.lock()) buffer->append(audio);
      },
      [print](const base::Error& error) {
        printLine(print, "⚠️ [Ultra] The microphone stopped delivering audio: " + error.message);
      });
  if (!opened.ok()) return base::failure(opened.error());
  stream_ = std::move(opened.value());
  inputSampleRate_ = stream_->sampleRate();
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
