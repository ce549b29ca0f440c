#include "plenum/meet/google_meet_capturers.h"

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/capture/capture_window.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/capture/system_audio_tap_capturer.h"

namespace plenum {

GoogleMeetCapturers::GoogleMeetCapturers(Options options, PlenumLogger logger)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      grants_(options_.capture.newScreenGrants()),
      status_(VideoCaptureStatus::create({options_.onVideoStatus, options_.onVideoFailure})) {}

GoogleMeetCapturers::~GoogleMeetCapturers() { end(); }

void GoogleMeetCapturers::restart(const std::vector<GoogleMeetWindow>& windows) {
  for (const auto& capturer : windowCapturers_) capturer->end();
  windowCapturers_.clear();

  if (options_.audioOnly || windows.empty()) {
    if (systemAudio_) {
      logger_.info(options_.audioOnly ? "Reusing existing system audio capturer across window change"
                                      : "Reusing existing system audio capturer (no windows fallback)");
    } else {
      if (!options_.audioOnly) {
        logger_.info("Falling back to capturing the whole desktop's audio because no windows were found.");
      }
      systemAudio_ = systemAudioCapturer();
      systemAudio_->start();
    }
    status_->audioOnly();
    return;
  }

  if (systemAudio_) {
    systemAudio_->end();
    systemAudio_.reset();
  }
  logger_.info("Windows found, using MeetingAppMediaCapturer for each window.");
  std::vector<CaptureWindowPtr> captured;
  for (const auto& window : windows) {
    if (window.window) captured.push_back(captureWindowOf(window.window->element()));
  }
  auto reports = status_->newCapturerSet(captured.size());
  for (std::size_t i = 0; i < captured.size(); ++i) {
    auto capturer = std::make_shared<MeetingAppMediaCapturer>(options_.capture.withScreenGrants(grants_), captured[i],
                                                              options_.windows,
                                                              options_.meetingId, options_.shouldUseHDRes, false);
    capturer->setVideoReports(std::move(reports[i]));
    capturer->start();
    windowCapturers_.push_back(std::move(capturer));
  }
}

std::shared_ptr<MediaCapturer> GoogleMeetCapturers::systemAudioCapturer() {
  if (options_.audioOnly && options_.shouldUseCoreAudio) {
    logger_.debug("Using CoreAudioSystemAudioCapturer");
    return std::make_shared<SystemAudioTapCapturer>(options_.capture, options_.systemAudio);
  }
  if (options_.audioOnly) {
    logger_.warn(
        "CoreAudioSystemAudioCapturer is not available. Aborting core audio setup and using fallback system audio "
        "capturer");
  }
  return std::make_shared<SystemAudioCapturer>(options_.capture, options_.systemAudio, options_.meetingId);
}

void GoogleMeetCapturers::end() {
  for (const auto& capturer : windowCapturers_) capturer->end();
  windowCapturers_.clear();
  grants_.reset();
  if (systemAudio_) systemAudio_->end();
  systemAudio_.reset();
}

std::vector<std::shared_ptr<MediaCapturer>> GoogleMeetCapturers::release() {
  auto released = std::move(windowCapturers_);
  windowCapturers_.clear();
  // The handed-over capturers hold the grants until they end.
  grants_.reset();
  if (systemAudio_) released.push_back(std::move(systemAudio_));
  systemAudio_.reset();
  return released;
}

}  // namespace plenum
