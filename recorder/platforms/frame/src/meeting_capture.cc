#include "plenum/frame/meeting_capture.h"

#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/capture/system_audio_tap_capturer.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/media_router.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_session.h"
#include "plenum/frame/recording_start.h"

namespace plenum {

MeetingCapture::MeetingCapture(Options options, PlenumLogger logger)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      grants_(options_.capture.newScreenGrants()),
      status_(VideoCaptureStatus::create(videoCaptureEvents(options_.events, options_.meeting))) {}

VideoCaptureStatus::Handlers videoCaptureEvents(EventSink* events, std::shared_ptr<const Meeting> meeting) {
  return {[events, meeting](bool capturing) {
            events->sendEvent(
                PlenumSdkEvent("media-capture-status", *meeting, {{"type", "video"}, {"capturing", capturing}}));
          },
          [events, meeting](const std::string& reason) {
            events->sendEvent(PlenumSdkEvent("error", *meeting, {{"type", "video-capture"}, {"message", reason}}));
          }};
}

std::unique_ptr<MeetingCapture> MeetingCapture::forRecording(const RecorderEnvironment& environment,
                                                             const RecordingSession& session,
                                                             const CallSetupChoices& choices,
                                                             bool hasSystemAudioPermission) {
  return std::make_unique<MeetingCapture>(
      Options{environment.capture, session.router(), environment.events, session.meeting(), choices.audioOnly,
              hasSystemAudioPermission, choices.highResolution},
      session.logger());
}

void MeetingCapture::captureWindows(const std::vector<CaptureWindowPtr>& windows, bool includeChildWindows) {
  endCapturers();
  std::weak_ptr<MeetingAppMediaCapturerDelegate> delegate = options_.router;
  auto reports = status_->newCapturerSet(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto capturer = std::make_shared<MeetingAppMediaCapturer>(options_.capture.withScreenGrants(grants_), windows[i],
                                                              delegate,
                                                              options_.meeting->meetingId(), options_.shouldUseHDRes,
                                                              includeChildWindows);
    capturer->setVideoReports(std::move(reports[i]));
    capturer->start();
    capturers_.push_back(std::move(capturer));
  }
}

void MeetingCapture::captureSystemAudio() {
  endCapturers();
  std::shared_ptr<MediaCapturer> capturer;
  if (options_.audioOnly && options_.hasSystemAudioPermission) {
    logger_.debug("Using CoreAudioSystemAudioCapturer");
    capturer = std::make_shared<SystemAudioTapCapturer>(options_.capture, options_.router);
  } else {
    if (options_.audioOnly) {
      logger_.warn(
          "CoreAudioSystemAudioCapturer is not available. Aborting core audio setup and using fallback system audio "
          "capturer");
    }
    capturer = std::make_shared<SystemAudioCapturer>(options_.capture, options_.router, options_.meeting->meetingId());
  }
  capturer->start();
  capturers_.push_back(std::move(capturer));
  status_->audioOnly();
}

std::vector<std::shared_ptr<MediaCapturer>> MeetingCapture::release() {
  auto running = std::move(capturers_);
  capturers_.clear();
  // The handed-over capturers hold the grants until they end.
  grants_.reset();
  return running;
}

void MeetingCapture::endCapturers() {
  for (const auto& capturer : capturers_) capturer->end();
  capturers_.clear();
}

}  // namespace plenum
