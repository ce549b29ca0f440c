#include "plenum/zoom/zoom_recorder.h"

#include "platform/screen_capture.h"
#include "plenum/frame/followed_app_poll.h"
#include "plenum/utils/test_hooks.h"
#include "plenum/zoom/zoom_settings_file.h"

namespace plenum {
namespace {

constexpr const char* kRecordingUnavailable = "Recording Zoom meetings is not available in this build";

constexpr auto kMemlogCleanupInterval = std::chrono::minutes(5);

base::Duration holdTimeout() {
  if (isTestMode()) return std::chrono::seconds(1);
  return applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(10)));
}

}  // namespace

std::shared_ptr<ZoomRecorder> ZoomRecorder::create(const PlenumDesktopSdkConfig& config,
                                                   const RecorderEnvironment& environment, Sources sources) {
  std::shared_ptr<ZoomRecorder> detector(new ZoomRecorder(config, environment, std::move(sources)));
  detector->poll_ =
      makeFollowedAppPoll({detector->applicationId_, "Zoom", "zoom", detector->logger_, detector->strand_.queue()},
                          environment, detector->watcher_, detector->microphone_, detector->micMonitoringEnabled_);
  logMicTurningOn(*detector->microphone_, detector->logger_, "Zoom");
  detector->app_.follow(detector, *detector->poll_, &ZoomRecorder::pass, &ZoomRecorder::appFound,
                        &ZoomRecorder::appGone);
  return detector;
}

ZoomRecorder::ZoomRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                           Sources sources)
    : config_(config),
      environment_(environment),
      logger_(environment.logger("ZoomRecorder")),
      applicationId_(remapBundleIdForTest(ZoomTopLevelScraper::kProcessName)),
      strand_(environment.queue("zoom-recorder")),
      hold_(ShutdownHold::create({environment.queue("zoom-shutdown-hold"), holdTimeout(), logger_,
                                  "until terminal callback or timeout"})),
      micMonitoringEnabled_(MicActivityDetector::isMicMonitoringEnabled(isTestMode())),
      microphone_(MicActivityDetector::create(environment.capture, sources.microphone, "Zoom", applicationId_)),
      watcher_(BundleProcessWatcher::create(environment.capture, applicationId_, strand_.queue())),
      app_(strand_, watcher_),
      sources_(std::move(sources)),
      logKillQueue_(sources_.links ? environment.queue("zoom-log-kill-loop") : nullptr),
      logKillTimer_(sources_.links ? std::make_unique<SafeTimer>(
                                         *logKillQueue_, *environment.capture.clock,
                                         applyTestSpeedModifier(std::chrono::nanoseconds(kMemlogCleanupInterval)))
                                   : nullptr),
      presence_(*environment.events, "zoom"),
      slot_([this](bool recording) {
        if (poll_) poll_->recordingActive(recording);
      }),
      commands_({strand_, logger_, hold_, slot_, RecordingCommandLines::common("Zoom"),
                 [this] { handleMeetingWindowClosed(RecordingStopReason::standard); },
                 [this] { presence_.close(); }}) {
  // The client reads its settings when it starts; there is no settings
  // daemon to restart here.
  if (sources_.links) enableZoomMemlog(sources_.links->home(), logger_);
}

ZoomRecorder::~ZoomRecorder() {
  logger_.info("Stopping zoom recorder...");
  watcher_->stop();
  strand_.call([this] {
    slot_.stop(*hold_, RecordingStopReason::standard);
    presence_.forget();
  });
  poll_.reset();
  if (logKillTimer_) logKillTimer_->cancel();
  hold_->shutdown();
}

void ZoomRecorder::appFound(int pid) { logger_.info("Zoom App found/opened. PID: " + std::to_string(pid)); }

void ZoomRecorder::appGone() {
  logger_.info("Zoom App closed.");
  handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
}

void ZoomRecorder::start() {
  logger_.info("Starting zoom recorder...");
  if (logKillTimer_) {
    logKillTimer_->setEventHandler([links = sources_.links] { links->deleteOldZoomMemlogs(); });
    logKillTimer_->resume();
  }
  app_.start();
}

std::shared_ptr<Meeting> ZoomRecorder::detectedMeeting() const {
  return strand_.call([this] { return presence_.detected(); });
}

void ZoomRecorder::pass() {
  auto running = poll_->begin(presence_.detected() != nullptr);
  if (!running) return;
  const auto pid = watcher_->getPID();
  const ZoomPassWindows found = pid ? sources_.windows->meetingWindows(*pid) : ZoomPassWindows{};
  if (presence_.detected()) presence_.addWindowIds(found.windowIds);

  const bool title = sources_.windows->meetingTitleInWindowList();
  const bool microphone = micMonitoringEnabled_ && microphone_->isMicOn();
  const bool open = poll_->logOpenState(title, !found.windows.empty(), microphone);
  meetingWindows_ = found.windows;

  switch (presence_.verdict(!found.windows.empty(), open)) {
    case MeetingPresence::Verdict::close:
      handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
      return;
    case MeetingPresence::Verdict::detect: {
      logger_.info("New meeting window, triggering detected event");
      MeetingFields fields;
      fields.windowIds = found.windowIds;
      if (sources_.links) fields.url = sources_.links->findLatestZoomMeetingUrl();
      presence_.detect(std::move(fields));
      break;
    }
    case MeetingPresence::Verdict::keep: break;
  }
  if (const auto& active = slot_.active()) active->recorder->updateMainWindows(meetingWindows_, false);
}

bool ZoomRecorder::isWindowOnScreen(platform::ScreenCapture& windows, std::uint32_t windowId) {
  auto content = windows.shareableContent();
  if (!content.ok()) return false;
  for (const auto& window : content->windows) {
    if (window.id == windowId) return window.onScreen;
  }
  return false;
}

void ZoomRecorder::handleMeetingWindowClosed(RecordingStopReason reason) {
  presence_.close();
  commands_.stopOnClose(reason);
}

bool ZoomRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                  const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  return strand_.call([&] {
    pass();
    pass();
    const auto current = commands_.admit(presence_, windowId);
    if (!current) return false;
    if (meetingWindows_.empty()) commands_.lines().warnNoOpenWindows(logger_, "Zoom");
    if (!sources_.recordings) RecordingCommandLines::refuseStart(logger_, kRecordingUnavailable);
    commands_.lines().starting(logger_, windowId);
    commands_.record(shared_from_this(), current, [&](RecorderReports reports) {
      return sources_.recordings({current, config_, meetingWindows_, uploadToken, realtimeEndpoints,
                                  std::move(reports.onDone), std::move(reports.onError)});
    });
    return true;
  });
}

}  // namespace plenum
