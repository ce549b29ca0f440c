#include "plenum/capture/loopback_audio_stream.h"

#include <algorithm>

#include "platform/audio_capture.h"
#include "plenum/logging/buffer_metrics_service.h"

namespace plenum {

bool isAudioBufferZeroFilled(const AudioPCMBuffer& buffer) {
  std::vector<AudioBufferBytes> bytes;
  for (std::size_t i = 0; i < buffer.bufferCount(); ++i) {
    bytes.push_back({buffer.bufferData(i).data(), buffer.byteSize(i)});
  }
  return plenum::isAudioBufferZeroFilled(bytes);
}

std::shared_ptr<LoopbackAudioStream> LoopbackAudioStream::create(const CaptureEnvironment& environment,
                                                                 PlenumLogger logger, std::string queueLabel,
                                                                 BufferHandler audioBufferHandler,
                                                                 StoppedHandler stoppedHandler) {
  return std::shared_ptr<LoopbackAudioStream>(new LoopbackAudioStream(
      environment, std::move(logger), std::move(queueLabel), std::move(audioBufferHandler), std::move(stoppedHandler)));
}

LoopbackAudioStream::LoopbackAudioStream(const CaptureEnvironment& environment, PlenumLogger logger,
                                         std::string queueLabel, BufferHandler audioBufferHandler,
                                         StoppedHandler stoppedHandler)
    : environment_(environment),
      logger_(std::move(logger)),
      queueLabel_(std::move(queueLabel)),
      audioBufferHandler_(std::move(audioBufferHandler)),
      stoppedHandler_(std::move(stoppedHandler)) {}

LoopbackAudioStream::~LoopbackAudioStream() {
  std::unique_ptr<platform::AudioCaptureStream> stream;
  {
    std::lock_guard lock(mutex_);
    stream = std::move(stream_);
  }
  isStopping_ = true;
  if (stream) stream->stop();
}

base::Status LoopbackAudioStream::startAudioStream() {
  {
    std::lock_guard lock(mutex_);
    if (stream_) {
      logger_.info("LoopbackAudioStream.startAudioStream() called while stream is already active.");
      return {};
    }
  }
  auto output = environment_.audio->defaultOutputMonitor();
  if (!output) {
    if (output.error().code == "audio.noSource") {
      return base::failure("LoopbackAudioStream.1", "Could not find the default output for loopback audio capture");
    }
    return base::failure(output.error());
  }
  const std::string description =
      "loopback (pulse), source: " + output->name + ", sample rate: " + std::to_string(static_cast<int>(kSampleRate));
  std::weak_ptr<LoopbackAudioStream> weak = weak_from_this();
  auto opened = environment_.audio->openStream(
      platform::AudioStreamRequest{.source = output->name, .sampleRate = kSampleRate, .channels = 1,
                                   .streamName = queueLabel_},
      [weak](const platform::CapturedAudio& audio) {
        if (auto self = weak.lock()) {
          self->handleAudio(audio.samples.data(), audio.frames, audio.channels, audio.captureTimeNs);
        }
      },
      [weak](const base::Error& error) {
        if (auto self = weak.lock()) self->handleStopped(error);
      });
  if (!opened) return base::failure(opened.error());
  platform::AudioCaptureStream* stream = opened->get();
  {
    std::lock_guard lock(mutex_);
    stream_ = std::move(*opened);
    displayDescription_ = description;
  }
  logger_.info("Starting audio capture using device: " + description);
  if (auto started = stream->start(); !started) {
    std::unique_ptr<platform::AudioCaptureStream> failed;
    {
      std::lock_guard lock(mutex_);
      failed = std::move(stream_);
      displayDescription_.reset();
    }
    return started;
  }
  return {};
}

base::Status LoopbackAudioStream::stopAudioStream() {
  std::unique_ptr<platform::AudioCaptureStream> stream;
  std::optional<std::string> description;
  {
    std::lock_guard lock(mutex_);
    stream = std::move(stream_);
    description = std::exchange(displayDescription_, std::nullopt);
    isStopping_ = true;
  }
  if (stream) {
    if (description) logger_.info("Stopping audio capture using device: " + *description);
    stream->stop();
  }
  isStopping_ = false;
  return {};
}

void LoopbackAudioStream::handleStopped(const base::Error& error) {
  if (isStopping_) return;
  if (stoppedHandler_) stoppedHandler_(shared_from_this(), error);
}

void LoopbackAudioStream::handleAudio(const float* samples, std::uint32_t frames, std::uint32_t channels,
                                      std::optional<std::int64_t> captureTimeNs) {
  const auto receivedAt = static_cast<std::uint64_t>(environment_.monotonicNanoseconds());
  const AudioFormat format = AudioFormat::float32Mono(kSampleRate);
  auto lease = environment_.bufferPool->checkout(format, frames,
                                                 BufferRequester{"plenumhost/LoopbackAudioStream", __LINE__,
                                                                 "handleAudio(for:)"});
  if (!lease) {
    logger_.error("Failed to checkout pooled audio buffer! This should never happen.");
    return;
  }
  AudioPCMBuffer& buffer = lease->buffer();
  float* out = buffer.floatChannelData(0);
  const std::uint32_t stride = std::max<std::uint32_t>(1, channels);
  const std::uint32_t copied = std::min(frames, buffer.frameCapacity());
  for (std::uint32_t i = 0; i < copied; ++i) out[i] = samples[static_cast<std::size_t>(i) * stride];
  buffer.setFrameLength(copied);
  buffer.setByteSize(0, copied * format.bytesPerFrame());

  if (!captureTimeNs) {
    if (auto occurrence = missingTimeLog_.count("missing")) {
      logger_.warn("Loopback audio without a capture time; using its receipt time; occurrence=" +
                   std::to_string(*occurrence));
    }
  }
  LoopbackAudioBuffer delivered;
  delivered.timestampNs = captureTimeNs.value_or(static_cast<std::int64_t>(receivedAt));
  delivered.durationNs = static_cast<std::int64_t>(copied) * 1'000'000'000 / static_cast<std::int64_t>(kSampleRate);
  delivered.bufferByteLength = static_cast<std::int64_t>(copied) * format.bytesPerFrame();
  delivered.frameLength = copied;
  delivered.receivedAtNanoseconds = receivedAt;
  delivered.isZeroFilled = isAudioBufferZeroFilled(buffer);
  delivered.bufferLease = std::move(lease);
  audioBufferHandler_(std::move(delivered));
}

}  // namespace plenum
