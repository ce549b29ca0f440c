#include "plenum/teams/teams_recorder.h"

#include <algorithm>

#include "plenum/frame/followed_app_poll.h"
#include "plenum/teams/teams_web_link.h"
#include "plenum/utils/test_hooks.h"
#include "teams_recording_request.h"

namespace plenum {
namespace {

constexpr const char* kRecordingUnavailable = "Recording Teams meetings is not available in this build";

const char* word(bool value) { return value ? "true" : "false"; }

std::string orNull(const std::optional<std::string>& value) { return value.value_or("null"); }

// A list as a log line shows it: ["a", "b"].
std::string listText(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", \"" : "\"") + items[i] + "\"";
  return text + "]";
}

std::string redactedOrNull(const std::optional<std::string>& link) {
  return link ? redactTeamsLink(*link) : std::string("null");
}

std::vector<std::string> windowIdsOf(const std::vector<TeamsAppWindow>& windows) {
  std::vector<std::string> ids;
  for (const auto& window : windows) {
    if (window.windowId) ids.push_back(std::to_string(*window.windowId));
  }
  return ids;
}

}  // namespace

std::shared_ptr<TeamsRecorder> TeamsRecorder::create(const PlenumDesktopSdkConfig& config,
                                                     const RecorderEnvironment& environment, Sources sources) {
  std::shared_ptr<TeamsRecorder> detector(new TeamsRecorder(config, environment, std::move(sources)));
  detector->poll_ =
      makeFollowedAppPoll({detector->applicationId_, "Teams", "teams", detector->logger_, detector->strand_.queue()},
                          environment, detector->watcher_, detector->microphone_, detector->micMonitoringEnabled_);
  logMicTurningOn(*detector->microphone_, detector->logger_, "Teams");
  detector->app_.follow(detector, *detector->poll_, &TeamsRecorder::pass, &TeamsRecorder::appFound,
                        &TeamsRecorder::appGone);
  return detector;
}

TeamsRecorder::TeamsRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                             Sources sources)
    : config_(config),
      environment_(environment),
      logger_(environment.logger("TeamsRecorder")),
      applicationId_(remapBundleIdForTest(kApplicationId)),
      strand_(environment.queue("teams-recorder")),
      hold_(ShutdownHold::create({environment.queue("teams-shutdown-hold"), ShutdownHold::standardTimeout(), logger_})),
      micMonitoringEnabled_(MicActivityDetector::isMicMonitoringEnabled(isTestMode())),
      microphone_(MicActivityDetector::create(environment.capture, sources.microphone, "Teams", applicationId_)),
      watcher_(BundleProcessWatcher::create(environment.capture, applicationId_, strand_.queue())),
      app_(strand_, watcher_),
      sources_(std::move(sources)),
      presence_(*environment.events, "teams"),
      slot_([this](bool recording) {
        if (poll_) poll_->recordingActive(recording);
      }),
      commands_({strand_, logger_, hold_, slot_, RecordingCommandLines::common("Teams"),
                 [this] { handleMeetingWindowClosed(RecordingStopReason::standard); }, [this] { closeMeeting(); }}) {}

TeamsRecorder::~TeamsRecorder() {
  logger_.info("Stopping teams recorder...");
  watcher_->stop();
  strand_.call([this] {
    slot_.stop(*hold_, RecordingStopReason::standard);
    presence_.forget();
  });
  poll_.reset();
  hold_->shutdown();
}

void TeamsRecorder::appFound(int pid) {
  logger_.info("Setting accessibility for Teams: " + std::to_string(pid) + ". ");
  if (sources_.enableAccessibility) sources_.enableAccessibility(pid);
  logger_.info("Teams App found/opened. PID: " + std::to_string(pid));
}

void TeamsRecorder::appGone() {
  logger_.info("Teams App closed.");
  handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
}

void TeamsRecorder::start() {
  logger_.info("Starting teams recorder...");
  app_.start();
}

std::shared_ptr<Meeting> TeamsRecorder::detectedMeeting() const {
  return strand_.call([this] { return presence_.detected(); });
}

void TeamsRecorder::pass() {
  auto running = poll_->begin(presence_.detected() != nullptr || pendingDetection_.has_value());
  if (!running) return;
  const auto pid = watcher_->getPID();
  if (!pid) return;
  auto windows = sources_.windows ? sources_.windows->meetingWindows(*pid) : std::vector<TeamsAppWindow>{};
  const bool ax = !windows.empty();
  if (presence_.detected()) presence_.addWindowIds(windowIdsOf(windows));
  const bool micOn = micMonitoringEnabled_ && microphone_->isMicOn();
  const bool open = openSomewhere(*pid, ax, micOn);
  meetingWindows_ = std::move(windows);

  switch (presence_.verdict(ax, open)) {
    case MeetingPresence::Verdict::close:
      handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
      return;
    case MeetingPresence::Verdict::detect:
      if (!pendingDetection_ && !meetingWindows_.empty()) {
        logger_.info("New meeting window, triggering detected event");
        const int lookup = ++lookups_;
        pendingDetection_ = lookup;
        std::weak_ptr<TeamsRecorder> self = weak_from_this();
        lookUpLink(false, [self, lookup](std::optional<std::string> link, TeamsLinkComparison comparison) {
          if (auto alive = self.lock()) alive->onDetectionLink(std::move(link), std::move(comparison), lookup);
        });
      }
      break;
    case MeetingPresence::Verdict::keep:
      if (presence_.detected() && !presence_.detected()->url()) linkStep();
      break;
  }
  if (const auto& active = slot_.active()) {
    active->recorder->updateMainWindows(windowElements(meetingWindows_), false);
  }
}

bool TeamsRecorder::openSomewhere(int pid, bool ax, bool micOn) {
  const auto titles = sources_.windows ? sources_.windows->windowTitles()
                                       : std::vector<std::pair<std::string, std::string>>{};
  std::string teamsWindows;
  bool titleFound = false;
  for (const auto& [title, owner] : titles) {
    if (owner != "Microsoft Teams") continue;
    teamsWindows += (teamsWindows.empty() ? "[" : " [") + title + "]";
    if (currentMeetingWindowTitle_ && title.find(*currentMeetingWindowTitle_) != std::string::npos &&
        !title.starts_with("Chat | ")) {
      titleFound = true;
    }
  }
  bool open = ax || micOn;
  bool windowsFlag = titleFound;
  bool mic = micOn;
  if (!titleFound || ax || micOn) {
    windowsOnlyPollCount_ = 0;
    open = open || titleFound;
  } else {
    // The title alone, no call window, no microphone: the call may be over.
    ++windowsOnlyPollCount_;
    logger_.info("teamsOpenSomewhere: windows-only state, poll count " + std::to_string(windowsOnlyPollCount_) + "/" +
                 std::to_string(kWindowsOnlyPasses));
    mic = false;
    if (windowsOnlyPollCount_ < kWindowsOnlyPasses || !watcher_->getPID() || !currentMeetingWindowTitle_) {
      open = true;
    } else {
      windowsOnlyPollCount_ = 0;
      open = postCallCheck(pid);
    }
  }
  const auto state = std::make_tuple(windowsFlag, ax, mic);
  if (lastLoggedOpenState_ != state) {
    logger_.infoJoined("teamsOpenSomewhere:", word(open), "windows:", word(windowsFlag), "AX:", word(ax),
                       "micOpen:", word(mic), "matchingWindowTitle:", currentMeetingWindowTitle_.value_or("nil"),
                       "allTeamsWindows:", "[" + teamsWindows + "]");
    lastLoggedOpenState_ = state;
  }
  return open;
}

bool TeamsRecorder::postCallCheck(int pid) {
  const std::string title = *currentMeetingWindowTitle_;
  const auto check = sources_.windows->postCallCheck(pid, title);
  logger_.info("teamsOpenSomewhere: post-call AX window check for '" + title + "' - found " +
               std::to_string(check.matchingWindows) + " matching windows, app accessible: " + word(check.accessible));
  if (!check.accessible) return true;
  if (check.matchingWindows == 0) {
    logger_.info("teamsOpenSomewhere: post-call confirmation - window '" + title +
                 "' not found in AX (app accessible), treating as dead");
    return false;
  }
  if (check.hangupButton) return true;
  logger_.info("teamsOpenSomewhere: post-call confirmation - window '" + title +
               "' visible in AX but no hangup-button, treating as dead");
  return false;
}

void TeamsRecorder::lookUpLink(bool allowStale,
                               std::function<void(std::optional<std::string>, TeamsLinkComparison)> then) {
  if (!sources_.links) {
    then(std::nullopt, TeamsLinkComparison{"neither", {}, {}, {}, {}, {}, {}, false, "skipped", {}, {}});
    return;
  }
  // The pipelines read files for up to 30 s: off the strand, the answer
  // comes back to it.
  std::weak_ptr<base::Executor> strand = strand_.queue();
  sources_.links(allowStale, [strand, then = std::move(then)](std::optional<std::string> link,
                                                              TeamsLinkComparison comparison) mutable {
    if (auto queue = strand.lock()) {
      queue->async([then = std::move(then), link = std::move(link), comparison = std::move(comparison)]() mutable {
        then(std::move(link), std::move(comparison));
      });
    }
  });
}

void TeamsRecorder::onDetectionLink(std::optional<std::string> link, TeamsLinkComparison comparison, int lookup) {
  if (pendingDetection_ != lookup) return;
  pendingDetection_.reset();
  if (presence_.detected() || meetingWindows_.empty() || !watcher_->getPID()) return;
  const auto& first = meetingWindows_.front();
  MeetingFields fields;
  fields.title = first.meetingTitle;
  fields.windowIds = windowIdsOf(meetingWindows_);
  fields.url = link;
  currentMeetingWindowTitle_ = compactViewTitle(first.rawTitle);
  presence_.detect(std::move(fields));
  resetLinkResolution();
  setLinkComparison(std::move(comparison), link.has_value());
}

void TeamsRecorder::linkStep() {
  if (linkStepRunning_) return;
  if (urlDetectionSkipsRemaining_ >= 1) {
    --urlDetectionSkipsRemaining_;
    return;
  }
  linkStepRunning_ = true;
  const int attempt = urlDetectionAttempts_;
  const std::string meetingId = presence_.detected()->meetingId();
  std::weak_ptr<TeamsRecorder> self = weak_from_this();
  lookUpLink(attempt > 2, [self, attempt, meetingId](std::optional<std::string> link, TeamsLinkComparison comparison) {
    auto alive = self.lock();
    if (!alive) return;
    alive->linkStepRunning_ = false;
    const auto& detected = alive->presence_.detected();
    if (!detected || detected->meetingId() != meetingId || detected->url()) return;
    alive->onLinkStep(std::move(link), std::move(comparison), attempt);
  });
}

void TeamsRecorder::onLinkStep(std::optional<std::string> link, TeamsLinkComparison comparison, int attempt) {
  setLinkComparison(std::move(comparison), link.has_value());
  if (link) {
    presence_.update([&](MeetingFields& fields) { fields.url = link; });
    return;
  }
  if (attempt == kLinkTriesBeforeBackoff && sources_.dataSummary) {
    if (auto summary = sources_.dataSummary()) {
      logger_.warnJoined("Failed to get Teams link after 10 tries!", "url_prefixes:", listText(summary->urlPrefixes),
                         "record_types:", listText(summary->recordTypes));
    }
  }
  urlDetectionAttempts_ = attempt + 1;
  if (urlDetectionAttempts_ <= kLinkTriesBeforeBackoff) return;
  const int previous = urlDetectionInterval_;
  urlDetectionInterval_ = std::min(previous * 2, kLongestLinkGap);
  urlDetectionSkipsRemaining_ = urlDetectionInterval_ - 1;
  if (previous == 1) {
    logger_.infoJoined("Backing off Teams URL detection.", "attempts:", urlDetectionAttempts_,
                       "interval_polls:", urlDetectionInterval_, "max_interval_polls:", kLongestLinkGap);
  }
}

void TeamsRecorder::resetLinkResolution() {
  urlDetectionAttempts_ = 0;
  urlDetectionInterval_ = 1;
  urlDetectionSkipsRemaining_ = 0;
  teamsLinkComparison_.reset();
  teamsLinkResolutionEmitted_ = false;
}

void TeamsRecorder::setLinkComparison(TeamsLinkComparison comparison, bool emit) {
  teamsLinkComparison_ = std::move(comparison);
  if (emit) emitLinkResolutionIfNeeded();
}

void TeamsRecorder::emitLinkResolutionIfNeeded() {
  if (teamsLinkResolutionEmitted_ || !teamsLinkComparison_) return;
  teamsLinkResolutionEmitted_ = true;
  const auto& c = *teamsLinkComparison_;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          environment_.capture.clock->now().time_since_epoch())
                          .count();
  // The links' passcodes stay out of the log.
  logger_.info("teams_link_resolution unix_ms=" + std::to_string(millis) + " result=" + c.result +
               " legacy_url=" + redactedOrNull(c.legacyUrl) + " idb_url=" + redactedOrNull(c.idbUrl) +
               " legacy_identity=" + orNull(c.legacyIdentity) + " idb_identity=" + orNull(c.idbIdentity) +
               " idb_tier=" + orNull(c.idbTier) +
               " idb_ongoing=" + (c.idbOngoing ? std::string(word(*c.idbOngoing)) : "null") +
               " scan_ongoing=" + word(c.scanOngoing) + " idb_status=" + c.idbStatus +
               " attempt=" + std::to_string(urlDetectionAttempts_) + " cloud_host=" + orNull(c.cloudHost) +
               " legacy_pipeline=" + orNull(c.legacyPipeline));
}

void TeamsRecorder::handleMeetingWindowClosed(RecordingStopReason reason) {
  currentMeetingWindowTitle_.reset();
  pendingDetection_.reset();
  if (presence_.detected()) emitLinkResolutionIfNeeded();
  resetLinkResolution();
  presence_.close();
  commands_.stopOnClose(reason);
}

void TeamsRecorder::closeMeeting() {
  currentMeetingWindowTitle_.reset();
  if (presence_.detected()) emitLinkResolutionIfNeeded();
  presence_.close();
}

bool TeamsRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                   const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  return strand_.call([&] {
    pass();
    pass();
    const auto current = commands_.admit(presence_, windowId);
    if (!current) return false;
    if (meetingWindows_.empty()) commands_.lines().warnNoOpenWindows(logger_, "Teams");
    commands_.lines().starting(logger_, windowId);
    if (!sources_.recordings) RecordingCommandLines::refuseStart(logger_, kRecordingUnavailable);
    commands_.record(shared_from_this(), current, [&](RecorderReports reports) {
      return sources_.recordings(teamsRecordingRequest(current, config_, meetingWindows_, uploadToken,
                                                       realtimeEndpoints, watcher_->getPID(), "Microsoft Teams",
                                                       std::move(reports)));
    });
    return true;
  });
}

}  // namespace plenum
