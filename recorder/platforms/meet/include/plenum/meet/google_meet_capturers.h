#pragma once
// GoogleMeetCapturers: what a Meet recording captures for its window list.
// A video recording with Meet windows captures each window's picture and
// sound (without child windows); a recording without windows, or an
// audio-only one, captures the computer's audio instead, keeping the one
// capturer it already runs across window changes. Video counts as captured
// from a window's first frame on (VideoCaptureStatus); each change of
// whether video is captured is reported once, and each window capturer's
// failure too. The window capturers of one recording share its
// screen-capture grants, so that what the user agreed to share is taken up
// again across restarts and window changes; they are let go when the
// capturers end or are handed over.
//
// Not thread-safe: it lives on its recorder's strand.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/capture/video_capture_status.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/meet/google_meet_window.h"

namespace plenum {

class GoogleMeetCapturers {
 public:
  struct Options {
    CaptureEnvironment capture;
    // The window capturers' delegate (video through the frame delay).
    std::weak_ptr<MeetingAppMediaCapturerDelegate> windows;
    // The computer's audio's delegate (the recording's router).
    std::weak_ptr<SystemAudioCapturerDelegate> systemAudio;
    std::string meetingId;
    bool audioOnly = false;
    bool shouldUseHDRes = false;
    // The sound server's tap of the output; else a capture of the
    // computer's audio by the meeting's id.
    bool shouldUseCoreAudio = false;
    // Whether video is captured now; called on every change, on a
    // capturer's queue or the caller's.
    std::function<void(bool capturing)> onVideoStatus;
    // A window's video cannot be captured, with the reason; likewise.
    std::function<void(const std::string& reason)> onVideoFailure;
  };

  GoogleMeetCapturers(Options options, PlenumLogger logger);
  ~GoogleMeetCapturers();

  // Ends the window capturers and starts what `windows` needs.
  void restart(const std::vector<GoogleMeetWindow>& windows);
  // Ends every capturer.
  void end();
  // The running capturers (the windows', then the computer's audio), handed
  // over unended (the recorder ends them after its recording has ended);
  // nothing runs afterwards.
  std::vector<std::shared_ptr<MediaCapturer>> release();

  bool capturingVideo() const { return status_->capturing(); }

 private:
  std::shared_ptr<MediaCapturer> systemAudioCapturer();

  const Options options_;
  const PlenumLogger logger_;
  // The recording's, until end() or release().
  std::shared_ptr<platform::ScreenCaptureGrants> grants_;
  std::vector<std::shared_ptr<MediaCapturer>> windowCapturers_;
  std::shared_ptr<MediaCapturer> systemAudio_;
  const std::shared_ptr<VideoCaptureStatus> status_;
};

}  // namespace plenum
