#pragma once
// MeetingCapture: what an in-meeting recorder captures of its meeting, set
// up again at each change of the meeting's windows: each window's picture
// and sound, or else the computer's audio (the sound server's tap of the
// output for an audio-only recording allowed to use it, otherwise a capture
// by the meeting's id). Video counts as captured from a window's first
// frame on, not from the capturer's start (VideoCaptureStatus): each change
// of whether video is captured is sent to the host once, as
// "media-capture-status", and each window capturer's failure as an "error"
// of the meeting. The window capturers of one recording share its
// screen-capture grants (what the user agreed to share is taken up again
// across restarts and window changes) until they end or are handed over.
//
// Not thread-safe: it lives on its recorder's strand.

#include <memory>
#include <vector>

#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/capture_window.h"
#include "plenum/capture/video_capture_status.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class EventSink;
class MediaRouter;
class Meeting;
class RecordingSession;
struct CallSetupChoices;
struct RecorderEnvironment;

class MeetingCapture {
 public:
  struct Options {
    CaptureEnvironment capture;
    // Receives the picture and sound of every capturer.
    std::shared_ptr<MediaRouter> router;
    EventSink* events = nullptr;
    std::shared_ptr<Meeting> meeting;
    bool audioOnly = false;
    // The recording may tap the computer's audio (used when audio-only).
    bool hasSystemAudioPermission = false;
    bool shouldUseHDRes = false;
  };

  MeetingCapture(Options options, PlenumLogger logger);
  // The capture of `session`'s meeting as its call setup chose, logging
  // with the session's logger.
  static std::unique_ptr<MeetingCapture> forRecording(const RecorderEnvironment& environment,
                                                      const RecordingSession& session,
                                                      const CallSetupChoices& choices,
                                                      bool hasSystemAudioPermission);
  MeetingCapture(const MeetingCapture&) = delete;
  MeetingCapture& operator=(const MeetingCapture&) = delete;

  // Ends what runs, then captures each of `windows` (with its child windows
  // or not); video is captured.
  void captureWindows(const std::vector<CaptureWindowPtr>& windows, bool includeChildWindows);
  // Ends what runs, then captures the computer's audio; no video is captured.
  void captureSystemAudio();
  // The running capturers, handed over unended (the recorder ends them
  // after its recording has ended); nothing runs afterwards.
  std::vector<std::shared_ptr<MediaCapturer>> release();

  bool capturingVideo() const { return status_->capturing(); }

 private:
  void endCapturers();

  const Options options_;
  const PlenumLogger logger_;
  // The recording's, until release().
  std::shared_ptr<platform::ScreenCaptureGrants> grants_;
  std::vector<std::shared_ptr<MediaCapturer>> capturers_;
  const std::shared_ptr<VideoCaptureStatus> status_;
};

// The window video's reports as the meeting's events: "media-capture-status"
// {"type": "video", "capturing": bool} and "error" {"type": "video-capture",
// "message": reason}. Thread-safe as `events` is.
VideoCaptureStatus::Handlers videoCaptureEvents(EventSink* events, std::shared_ptr<const Meeting> meeting);

}  // namespace plenum
