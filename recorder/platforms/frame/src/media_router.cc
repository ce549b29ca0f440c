#include "plenum/frame/media_router.h"

#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/frame/held_video_frame.h"

namespace plenum {

MediaRouter::MediaRouter(std::shared_ptr<KestrelMeetingRecorder> recorder) : recorder_(std::move(recorder)) {}

void MediaRouter::logLostAudioBuffers(const PlenumLogger& logger) const {
  if (const auto lost = lostAudioBuffers(); lost > 0) {
    logger.info("Dropped " + std::to_string(lost) + " audio buffers during shutdown");
  }
}

void MediaRouter::stop() {
  lost_.store(0, std::memory_order_release);
  recording_.store(false, std::memory_order_release);
}

void MediaRouter::routeAudio(std::int64_t streamId, const AudioPCMBufferLeasePtr& lease, std::int64_t timestampNs,
                             std::int64_t durationNs) {
  if (!lease) return;
  if (!isRecording()) {
    lease->release();
    lost_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  const AudioPCMBuffer& buffer = lease->buffer();
  const float* channel = buffer.floatChannelData(0);
  // Channel 0 only: the frame is read as mono, which an interleaved buffer
  // of several channels is not.
  if (channel && buffer.stride() == 1) {
    const float* channels[] = {channel};
    recorder_->handleAudioBuffer(streamId, AudioFrame{channels, 1, buffer.frameLength()}, timestampNs, durationNs);
  }
  lease->release();
}

void MediaRouter::handleDeviceAudioBuffer(AudioPCMBufferLeasePtr bufferLease, MicDeviceRecorder&,
                                          std::int64_t timestampNs, std::int64_t durationNs) {
  routeAudio(kMicrophoneStream, bufferLease, timestampNs, durationNs);
}

void MediaRouter::handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr bufferLease, std::int64_t timestampNs,
                                           std::int64_t durationNs) {
  routeAudio(kFarStream, bufferLease, timestampNs, durationNs);
}

void MediaRouter::handleMixedVideoBuffer(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs) {
  if (routesVideo()) {
    recorder_->handleMixedVideoBuffer(frame, timestampNs, durationNs);
  }
}

void MediaRouter::handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                                         std::int64_t durationNs) {
  if (!frame) return;
  if (auto view = videoFrameOf(*frame)) handleMixedVideoBuffer(*view, timestampNs, durationNs);
}

void MediaRouter::handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                                     std::int64_t durationNs) {
  if (!frame) return;
  if (auto view = videoFrameOf(*frame)) handleScreenBuffer(*view, timestampNs, durationNs);
}

void MediaRouter::updateMixedContentPlacement(const std::optional<MixedContentPlacement>& placement) {
  recorder_->updateMixedContentPlacement(placement);
}

void MediaRouter::handleScreenBuffer(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs) {
  if (routesVideo()) {
    recorder_->handleScreenBuffer(frame, timestampNs, durationNs);
  }
}

}  // namespace plenum
