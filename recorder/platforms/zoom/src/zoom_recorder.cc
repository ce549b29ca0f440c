#include "plenum/zoom/zoom_recorder.h"

#include "plenum/core/desktop_sdk_error.h"
#include "plenum/frame/lifecycle_lines.h"
#include "plenum/frame/recorder_reports.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

constexpr const char* kRecordingUnavailable = "Recording Zoom meetings is not available in this build";

base::Duration holdTimeout() {
  if (isTestMode()) return std::chrono::seconds(1);
  return applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(10)));
}

}  // namespace

std::shared_ptr<ZoomRecorder> ZoomRecorder::create(const PlenumDesktopSdkConfig& config,
                                                   const RecorderEnvironment& environment, Sources sources) {
  std::shared_ptr<ZoomRecorder> detector(new ZoomRecorder(config, environment, std::move(sources)));
  std::weak_ptr<ZoomRecorder> self = detector;
  auto microphone = detector->microphone_;
  PollDriver::Options poll{detector->applicationId_,
                           "Zoom",
                           "zoom",
                           detector->logger_,
                           detector->strand_.queue(),
                           environment.capture.clock,
                           std::chrono::seconds(1),
                           std::chrono::seconds(60),
                           environment.pointer,
                           isTestMode(),
                           {},
                           environment.isEnteringSleep,
                           [watcher = detector->watcher_] { return watcher->getPID(); },
                           [microphone, enabled = detector->micMonitoringEnabled_] {
                             return enabled && microphone->isHealthy() && !microphone->isMicOn();
                           }};
  detector->poll_ = std::make_unique<PollDriver>(std::move(poll));
  detector->microphone_->setStateChangeCallback([logger = detector->logger_](bool previous, bool current) {
    if (!previous && current) logger.info("Mic turned on, SKIPPING Zoom UI tree dump");
  });
  detector->strand_.post([self] {
    if (auto alive = self.lock()) alive->watchProcess();
  });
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
      sources_(std::move(sources)),
      presence_(*environment.events, "zoom"),
      slot_([this](bool recording) {
        if (poll_) poll_->recordingActive(recording);
      }) {}

ZoomRecorder::~ZoomRecorder() {
  logger_.info("Stopping zoom recorder...");
  watcher_->stop();
  strand_.call([this] {
    slot_.stop(*hold_, RecordingStopReason::standard);
    presence_.forget();
  });
  poll_.reset();
  hold_->shutdown();
}

void ZoomRecorder::watchProcess() {
  std::weak_ptr<ZoomRecorder> self = weak_from_this();
  watcher_->onStarted([self](int pid, std::optional<std::string>, std::optional<std::string>) {
    auto alive = self.lock();
    if (!alive) return;
    alive->logger_.info("Zoom App found/opened. PID: " + std::to_string(pid));
    if (alive->hasStarted_) alive->poll_->restart();
  });
  watcher_->onTerminated([self](int) {
    auto alive = self.lock();
    if (!alive) return;
    alive->logger_.info("Zoom App closed.");
    alive->poll_->pause();
    alive->handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
  });
  watcher_->start();
}

void ZoomRecorder::start() {
  logger_.info("Starting zoom recorder...");
  strand_.call([&] {
    hasStarted_ = true;
    poll_->start(weak_from_this(), &ZoomRecorder::pass, watcher_->isOnline());
  });
}

void ZoomRecorder::setSystemAudioPermFlag() {
  strand_.call([this] { hasSystemAudioPermission_ = true; });
}

std::shared_ptr<Meeting> ZoomRecorder::detectedMeeting() const {
  return strand_.call([this] { return presence_.detected(); });
}

void ZoomRecorder::pollForMeetings() {
  strand_.call([this] { pass(); });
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

void ZoomRecorder::handleMeetingWindowClosed(RecordingStopReason reason) {
  presence_.close();
  if (slot_.active()) {
    logger_.info("LIFECYCLE: STOP RECORDING | Meeting window closed, stopping recording...");
    slot_.stop(*hold_, reason);
  }
}

bool ZoomRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                  const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  return strand_.call([&] {
    pass();
    pass();
    const auto current = presence_.detected();
    if (!current) return false;
    if (!presence_.recent(windowId)) {
      logger_.warn("LIFECYCLE: START RECORDING | Skipping recording " + windowId + " -- detected meetings are " +
                   presence_.describeRecent());
      return false;
    }
    if (slot_.wasRecorded(windowId)) refuseReRecording(logger_);
    if (current->meetingId() != windowId) refuseWindowIdMismatch(logger_, windowId, current->meetingId());
    if (meetingWindows_.empty()) {
      logger_.warn(
          "LIFECYCLE: START RECORDING | Attempted to start a recording with no open windows! This might be okay if "
          "the Zoom window is on a different desktop.");
    }
    if (!sources_.recordings) {
      logger_.error(std::string("LIFECYCLE: START RECORDING | ") + kRecordingUnavailable);
      throw DesktopSdkError(kRecordingUnavailable);
    }
    logger_.info("LIFECYCLE: START RECORDING | Starting recording of " + windowId);
    // The host stops every recording before a start; one still running here
    // is stopped rather than lost.
    slot_.stop(*hold_, RecordingStopReason::standard);

    const RecordingToken token = RecordingToken::next();
    auto reports = recorderReports(logger_, hold_, token, strand_, weak_from_this(), &ZoomRecorder::stopAll);
    auto recording = sources_.recordings({current, config_, meetingWindows_, uploadToken, realtimeEndpoints,
                                          std::move(reports.onDone), std::move(reports.onError)});
    slot_.start({token, current, recording},
                [&](ZoomMeetingRecording& r) { r.start(hasSystemAudioPermission_); },
                [](ZoomMeetingRecording& r) { r.abandon(); });
    return true;
  });
}

void ZoomRecorder::stopAll(RecordingStopReason reason) {
  if (!slot_.active()) return;
  presence_.close();
  slot_.stop(*hold_, reason);
}

void ZoomRecorder::stopAllRecordings(RecordingStopReason reason) {
  strand_.call([&] { stopAll(reason); });
}

void ZoomRecorder::stopRecording(const std::string& windowId) {
  strand_.call([&] {
    if (!slot_.isRecording(windowId)) {
      logStopIgnored(logger_, windowId, "Zoom");
      return;
    }
    logStopCalled(logger_, windowId, "Zoom");
    handleMeetingWindowClosed(RecordingStopReason::standard);
  });
}

void ZoomRecorder::pauseRecording(const std::string& windowId) {
  strand_.call([&] { slot_.pause(windowId); });
}

void ZoomRecorder::resumeRecording(const std::string& windowId) {
  strand_.call([&] { slot_.resume(windowId); });
}

void ZoomRecorder::uploadRecording(const std::string& windowId) { logUploadNoop(logger_, windowId); }

}  // namespace plenum
