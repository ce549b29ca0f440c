#pragma once
// GoogleMeetCaptureRoute: what the Meet windows' capturers deliver to in a
// Meet recording. Window video goes through the recording's frame delay
// (so that another tab's frames can still be blacked out) and then to the
// recording's router; the windows' audio and the content placement go to
// the router at once. Capturers hold it weakly. Thread-safe.

#include <memory>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/frame/media_router.h"
#include "plenum/meet/google_meet_frame_delay.h"

namespace plenum {

class GoogleMeetCaptureRoute final : public MeetingAppMediaCapturerDelegate {
 public:
  // `frameQueue`: the serial queue the frame delay runs on; `clock` stamps
  // the frames' arrival there.
  GoogleMeetCaptureRoute(std::shared_ptr<MediaRouter> router, std::shared_ptr<base::Executor> frameQueue,
                         PlenumLogger logger, const base::Clock* clock = &base::Clock::system());

  GoogleMeetFrameDelay& delay() const { return *delay_; }

  void handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                              std::int64_t durationNs) override;
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr bufferLease, std::int64_t timestampNs,
                                std::int64_t durationNs) override;
  void updateMixedContentPlacement(const std::optional<MixedContentPlacement>& placement) override;

 private:
  const std::shared_ptr<MediaRouter> router_;
  const std::shared_ptr<GoogleMeetFrameDelay> delay_;
};

}  // namespace plenum
