#include "plenum/capture/mic_device_recorder.h"

#include <algorithm>

#include "plenum/capture/audio_format_utils.h"

namespace plenum {

std::shared_ptr<MicDeviceRecorder> MicDeviceRecorder::create(const CaptureEnvironment& environment,
                                                             std::weak_ptr<MicDeviceDelegate> delegate,
                                                             std::optional<std::string> windowId,
                                                             std::optional<int> targetPID,
                                                             std::optional<float> customGain) {
  std::shared_ptr<MicDeviceRecorder> recorder(
      new MicDeviceRecorder(environment, std::move(delegate), std::move(windowId), targetPID, customGain));
  recorder->start();
  return recorder;
}

MicDeviceRecorder::MicDeviceRecorder(const CaptureEnvironment& environment, std::weak_ptr<MicDeviceDelegate> delegate,
                                     std::optional<std::string> windowId, std::optional<int> targetPID,
                                     std::optional<float> customGain)
    : logger_(environment.logger("MicDeviceRecorder", std::move(windowId))),
      delegate_(std::move(delegate)),
      queue_(environment.queue("MicDeviceRecorder.queue")),
      handoff_(queue_, kMaxPendingBuffers),
      drops_(logger_, "MicAudioStream", kMaxPendingBuffers),
      audioStream_(MicAudioStream::create(environment, 48000, targetPID, customGain)) {}

MicDeviceRecorder::~MicDeviceRecorder() { stop(); }

void MicDeviceRecorder::start() {
  logger_.info("Starting MicAudioStream microphone recorder");
  std::weak_ptr<MicDeviceRecorder> weak = weak_from_this();
  audioStream_->startAudioStream(
      [weak](std::shared_ptr<AudioPCMBuffer> buffer, std::int64_t captureTimeNs) {
        auto self = weak.lock();
        if (!self) return;
        const bool accepted = self->handoff_.post([weak, buffer = std::move(buffer), captureTimeNs]() mutable {
          if (auto recorder = weak.lock()) recorder->deliver(std::move(buffer), captureTimeNs);
        });
        if (!accepted) self->drops_.dropped();
      },
      [weak](const MicAudioStreamError& error) {
        auto self = weak.lock();
        if (!self) return;
        self->queue_->async([weak, description = error.description()] {
          auto recorder = weak.lock();
          if (recorder && recorder->running_) {
            recorder->logger_.error("MicAudioStream microphone recorder failed: " + description);
          }
        });
      });
}

void MicDeviceRecorder::setEnabled(bool enabled) {
  queue_->async([weak = weak_from_this(), enabled] {
    if (auto self = weak.lock()) self->enabled_ = enabled;
  });
}

void MicDeviceRecorder::stop() {
  runOnQueue(*queue_, [this] {
    if (running_) {
      enabled_ = false;
      running_ = false;
    }
  });
  audioStream_->stopAudioUnit();
}

void MicDeviceRecorder::deliver(std::shared_ptr<AudioPCMBuffer> buffer, std::int64_t captureTimeNs) {
  if (!running_) return;
  const AudioFormat& expected = audioStream_->streamFormat();
  if (!AudioFormatUtils::formatsMatch(buffer->format(), expected)) {
    logger_.error("MicAudioStream produced unexpected buffer format. Expected " +
                  AudioFormatUtils::describeFormat(expected) + "; got " +
                  AudioFormatUtils::describeFormat(buffer->format()));
    return;
  }
  // Not pooled: giving the lease back does nothing.
  auto lease = std::make_shared<AudioPCMBufferLease>(buffer, nullptr);
  if (!enabled_) {
    float* samples = buffer->floatChannelData(0);
    std::fill(samples, samples + buffer->frameLength(), 0.0f);
  }
  const std::int64_t durationNs = durationOf48kFrames(buffer->frameLength());
  if (auto delegate = delegate_.lock()) {
    delegate->handleDeviceAudioBuffer(std::move(lease), *this, captureTimeNs, durationNs);
  } else {
    lease->release();
  }
}

}  // namespace plenum
