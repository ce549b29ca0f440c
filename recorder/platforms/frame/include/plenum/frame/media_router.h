#pragma once
// MediaRouter: the capture side of one recording. Capturers deliver to it
// (they hold it weakly, as their delegate), and while the recording runs it
// hands every buffer to the recording's KestrelMeetingRecorder: microphone
// audio as stream 32766, the meeting's or the computer's audio as stream
// 32767, window video as the mixed video and shared screens as the screen
// stream (video only when the recording is not audio-only); a meeting
// window's capturer also tells it where the content lies in its frames,
// which goes to the recorder as it comes. Audio that
// arrives while the recording does not run is released at once and counted;
// video is dropped.
//
// Audio is 48 kHz 32-bit float mono in leased buffers (channel 0 is sent);
// every lease is released once its samples are handed on.
//
// Thread-safe: capture threads deliver; the recording's strand switches it
// on and off.

#include <atomic>
#include <cstdint>
#include <memory>

#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/core/media_frames.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class KestrelMeetingRecorder;

class MediaRouter final : public MicDeviceDelegate,
                          public SystemAudioCapturerDelegate,
                          public MeetingAppMediaCapturerDelegate {
 public:
  static constexpr std::int64_t kMicrophoneStream = 32766;
  static constexpr std::int64_t kFarStream = 32767;

  explicit MediaRouter(std::shared_ptr<KestrelMeetingRecorder> recorder);

  void start() { recording_.store(true, std::memory_order_release); }
  // Stops routing and starts counting the audio buffers dropped from now on.
  void stop();
  bool isRecording() const { return recording_.load(std::memory_order_acquire); }
  void setAudioOnly(bool audioOnly) { audioOnly_.store(audioOnly, std::memory_order_release); }
  // Whether video is wanted: the recording runs and is not audio-only.
  bool routesVideo() const { return isRecording() && !audioOnly_.load(std::memory_order_acquire); }

  std::int64_t lostAudioBuffers() const { return lost_.load(std::memory_order_acquire); }
  // At a recording's end: INFO "Dropped <n> audio buffers during shutdown"
  // when any were lost.
  void logLostAudioBuffers(const PlenumLogger& logger) const;

  void handleDeviceAudioBuffer(AudioPCMBufferLeasePtr bufferLease, MicDeviceRecorder& capturer,
                               std::int64_t timestampNs, std::int64_t durationNs) override;
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr bufferLease, std::int64_t timestampNs,
                                std::int64_t durationNs) override;
  void handleMixedVideoBuffer(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs);
  // A meeting window's BGRA frame.
  void handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                              std::int64_t durationNs) override;
  void updateMixedContentPlacement(const std::optional<MixedContentPlacement>& placement) override;
  void handleScreenBuffer(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs);
  // A shared screen's BGRA frame.
  void handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                          std::int64_t durationNs);

 private:
  void routeAudio(std::int64_t streamId, const AudioPCMBufferLeasePtr& lease, std::int64_t timestampNs,
                  std::int64_t durationNs);

  const std::shared_ptr<KestrelMeetingRecorder> recorder_;
  std::atomic<bool> recording_{false};
  std::atomic<bool> audioOnly_{false};
  std::atomic<std::int64_t> lost_{0};
};

}  // namespace plenum
