#include "plenum/desktop/whole_desktop_recorder.h"

#include "plenum/frame/lifecycle_lines.h"
#include "plenum/frame/recorder_reports.h"

namespace plenum {

std::shared_ptr<WholeDesktopRecorder> WholeDesktopRecorder::create(const PlenumDesktopSdkConfig& config,
                                                                   const RecorderEnvironment& environment) {
  return std::shared_ptr<WholeDesktopRecorder>(new WholeDesktopRecorder(config, environment));
}

WholeDesktopRecorder::WholeDesktopRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment)
    : config_(config),
      environment_(environment),
      logger_(environment.logger("WholeDesktopRecorder")),
      strand_(environment.queue("whole-desktop-recorder")),
      hold_(ShutdownHold::create(
          {environment.queue("whole-desktop-shutdown-hold"), ShutdownHold::standardTimeout(), logger_})),
      presence_(*environment.events, "whole-desktop") {}

WholeDesktopRecorder::~WholeDesktopRecorder() {
  strand_.call([this] { slot_.stop(*hold_, RecordingStopReason::standard); });
  hold_->shutdown();
}

void WholeDesktopRecorder::setSystemAudioPermFlag() {
  strand_.call([this] { hasSystemAudioPermission_ = true; });
}

std::string WholeDesktopRecorder::prepareDesktopAudioRecording() {
  return strand_.call([this] {
    MeetingFields fields;
    fields.title = "Whole system audio";
    return presence_.detect(std::move(fields), /*announce=*/false)->meetingId();
  });
}

std::vector<std::string> WholeDesktopRecorder::detectedMeetingIds() const {
  return strand_.call([this] { return presence_.recentIds(); });
}

bool WholeDesktopRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                          const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  return strand_.call([&] {
    const auto& current = presence_.detected();
    if (!current) return false;
    auto named = presence_.recent(windowId);
    if (!named) {
      logger_.warn("LIFECYCLE: START RECORDING | Skipping recording " + windowId + " -- detected meeting is " +
                   current->meetingId());
      return false;
    }
    if (slot_.wasRecorded(windowId)) refuseReRecording(logger_);
    // An older prepared pseudo-meeting is recorded as itself.
    if (current->meetingId() != windowId) warnWindowIdMismatch(logger_, windowId, current->meetingId());
    // The host stops every recording before a start; one still running here
    // is stopped rather than lost.
    slot_.stop(*hold_, RecordingStopReason::standard);

    const RecordingToken token = RecordingToken::next();
    auto reports = recorderReports(logger_, hold_, token, strand_, weak_from_this(), &WholeDesktopRecorder::stopAll);
    auto recorder = WholeDesktopMeetingRecorder::create(
        environment_, {named, config_, uploadToken, realtimeEndpoints, std::move(reports.onDone),
                       std::move(reports.onError)});
    slot_.start({token, named, recorder},
                [&](WholeDesktopMeetingRecorder& r) { r.start(hasSystemAudioPermission_); },
                [](WholeDesktopMeetingRecorder& r) { r.abandon(); });
    return true;
  });
}

void WholeDesktopRecorder::stopAll(RecordingStopReason reason) {
  if (slot_.stop(*hold_, reason)) presence_.forget();
}

void WholeDesktopRecorder::stopAllRecordings(RecordingStopReason reason) {
  strand_.call([&] { stopAll(reason); });
}

void WholeDesktopRecorder::stopRecording(const std::string& windowId) {
  strand_.call([&] {
    if (!slot_.isRecording(windowId)) {
      logStopIgnored(logger_, windowId, "Whole Desktop");
      return;
    }
    logger_.info("LIFECYCLE: STOP RECORDING | Stopping whole-desktop recording on " + windowId);
    slot_.stop(*hold_, RecordingStopReason::standard, windowId);
  });
}

void WholeDesktopRecorder::pauseRecording(const std::string& windowId) {
  strand_.call([&] { slot_.pause(windowId); });
}

void WholeDesktopRecorder::resumeRecording(const std::string& windowId) {
  strand_.call([&] { slot_.resume(windowId); });
}

void WholeDesktopRecorder::uploadRecording(const std::string& windowId) { logUploadNoop(logger_, windowId); }

}  // namespace plenum
