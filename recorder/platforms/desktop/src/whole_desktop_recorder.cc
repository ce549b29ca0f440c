#include "plenum/desktop/whole_desktop_recorder.h"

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
      presence_(*environment.events, "whole-desktop"),
      commands_({strand_, logger_, hold_, slot_,
                 RecordingCommandLines::common("Whole Desktop").withStopLine("whole-desktop"),
                 [this] { slot_.stop(*hold_, RecordingStopReason::standard); },
                 // The pseudo-meeting goes silently: the host was never told of it.
                 [this] { presence_.forget(); }}) {}

WholeDesktopRecorder::~WholeDesktopRecorder() {
  strand_.call([this] { slot_.stop(*hold_, RecordingStopReason::standard); });
  hold_->shutdown();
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
    // An older prepared pseudo-meeting is recorded as itself.
    const auto named = commands_.admitRecent(presence_, windowId);
    if (!named) return false;
    commands_.record(shared_from_this(), named, [&](RecorderReports reports) {
      return WholeDesktopMeetingRecorder::create(environment_, {named, config_, uploadToken, realtimeEndpoints,
                                                                std::move(reports.onDone), std::move(reports.onError)});
    });
    return true;
  });
}

}  // namespace plenum
