#include "plenum/teams/teams_web_recorder.h"

#include "plenum/frame/followed_app_poll.h"
#include "plenum/logging/diagnostic_event_logger.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "plenum/teams/teams_top_level_scraper.h"
#include "plenum/utils/test_hooks.h"
#include "teams_recording_request.h"

namespace plenum {
namespace {

constexpr const char* kRecordingUnavailable = "Recording Teams meetings is not available in this build";

// Each link lookup's result as a diagnostic event ("teams_link_found" with
// the link, its passcode left out, or "teams_link_not_found").
TeamsWebLinkResolver::LinkEvent teamsLinkEvents(const std::shared_ptr<DiagnosticEventLogger>& events) {
  if (!events) return nullptr;
  return [weak = std::weak_ptr<DiagnosticEventLogger>(events)](const std::optional<std::string>& link) {
    auto log = weak.lock();
    if (!log) return;
    if (link) {
      log->teamsLinkFound(redactTeamsLink(*link));
    } else {
      log->teamsLinkNotFound();
    }
  };
}

const char* word(bool value) { return value ? "true" : "false"; }

}  // namespace

std::shared_ptr<TeamsWebRecorder> TeamsWebRecorder::create(const PlenumDesktopSdkConfig& config,
                                                           const RecorderEnvironment& environment, Sources sources,
                                                           ChromiumAppInfo browser) {
  std::shared_ptr<TeamsWebRecorder> detector(
      new TeamsWebRecorder(config, environment, std::move(sources), std::move(browser)));
  const std::string& title = detector->browser_.applicationTitle;
  PollDriver::Options named{detector->browser_.bundleId, title, "teams web", detector->logger_,
                            detector->strand_.queue()};
  named.sleepingLine = "Skipping Teams web poll while system is entering sleep";
  named.notRunningLine = "Teams web host is not running on " + title + ", skipping poll";
  named.pollingLine = "Polling Teams web for meeting on " + title + "...";
  detector->poll_ = makeFollowedAppPoll(std::move(named), environment, detector->watcher_, detector->microphone_,
                                        detector->micMonitoringEnabled_);
  logMicTurningOn(*detector->microphone_, detector->logger_, title + " Teams web");
  detector->app_.follow(detector, *detector->poll_, &TeamsWebRecorder::pass, &TeamsWebRecorder::browserFound,
                        &TeamsWebRecorder::browserGone);
  return detector;
}

TeamsWebRecorder::TeamsWebRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                                   Sources sources, ChromiumAppInfo browser)
    : config_(config),
      environment_(environment),
      browser_(std::move(browser)),
      sources_(std::move(sources)),
      logger_(environment.logger("TeamsWebRecorder")),
      strand_(environment.queue("teams-web-" + browser_.applicationTitle)),
      hold_(ShutdownHold::create({environment.queue("teams-web-" + browser_.applicationTitle + "-shutdown-hold"),
                                  ShutdownHold::standardTimeout(), logger_, "until done callback or timeout",
                                  "Teams web recorder"})),
      micMonitoringEnabled_(MicActivityDetector::isMicMonitoringEnabled(isTestMode())),
      microphone_(MicActivityDetector::create(environment.capture, sources_.microphone, "Chromium",
                                              ApplicationProgram{browser_.processName, browser_.programFolders})),
      watcher_(BundleProcessWatcher::create(environment.capture, browser_.processName, strand_.queue(),
                                            browser_.programFolders)),
      app_(strand_, watcher_),
      sessions_(sources_.readers, strand_.queue()),
      links_(browserDataRoot(sources_.readers) / browser_.applicationFolder, sources_.readers,
             environment.queue("teams-web-" + browser_.applicationTitle + "-links"),
             environment.queue("teams-web-" + browser_.applicationTitle + "-links-timer"),
             teamsLinkEvents(environment.diagnosticEvents)),
      presence_(*environment.events, "teams-web"),
      slot_([this](bool recording) {
        if (poll_) poll_->recordingActive(recording);
      }),
      commands_({strand_, logger_, hold_, slot_, RecordingCommandLines::ofKind("Teams web"),
                 [this] { handleMeetingWindowClosed(RecordingStopReason::standard); },
                 [this] { presence_.close(); }}) {}

TeamsWebRecorder::~TeamsWebRecorder() {
  logger_.info("Stopping Teams web recorder for " + browser_.applicationTitle + "...");
  watcher_->stop();
  strand_.call([this] {
    slot_.stop(*hold_, RecordingStopReason::standard);
    presence_.forget();
    if (mediaPicker_) mediaPicker_->stop();
    mediaPicker_.reset();
  });
  poll_.reset();
  hold_->shutdown();
}

void TeamsWebRecorder::browserFound(int pid) {
  const std::string id = std::to_string(pid);
  logger_.info("Setting accessibility for Teams web host " + browser_.applicationTitle + ": " + id + ".");
  if (sources_.enableAccessibility) sources_.enableAccessibility(pid);
  logger_.info("Teams web host found/opened. PID: " + id + ", bundleId: " + browser_.bundleId +
               ", app title: " + browser_.applicationTitle);
  if (mediaPicker_) mediaPicker_->stop();
  mediaPicker_ = sources_.mediaPicker ? sources_.mediaPicker(pid) : nullptr;
  if (mediaPicker_) mediaPicker_->start();
}

void TeamsWebRecorder::browserGone() {
  if (mediaPicker_) mediaPicker_->stop();
  mediaPicker_.reset();
  handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
}

void TeamsWebRecorder::start() {
  logger_.info("Starting Teams web recorder for " + browser_.applicationTitle + "...");
  app_.start();
}

std::shared_ptr<Meeting> TeamsWebRecorder::detectedMeeting() const {
  return strand_.call([this] { return presence_.detected(); });
}

void TeamsWebRecorder::pass() {
  auto running = poll_->begin(presence_.detected() != nullptr || pendingLookup_.has_value());
  if (!running || reading_) return;
  // The read finishes on the strand; what it finds after an exit is dropped.
  reading_ = true;
  std::weak_ptr<TeamsWebRecorder> self = weak_from_this();
  sessions_.getOpenChromeTabUrls(browser_.applicationFolder, [self, exits = app_.exits()](std::vector<std::string> urls) {
    if (auto alive = self.lock()) alive->onSessionUrls(urls, exits);
  });
}

bool TeamsWebRecorder::mayEvaluate() const {
  return app_.running() && app_.started() && watcher_->getPID().has_value();
}

void TeamsWebRecorder::onSessionUrls(const std::vector<std::string>& urls, int exitsBefore) {
  reading_ = false;
  if (exitsBefore != app_.exits() || !mayEvaluate()) return;
  const auto teams = TeamsTopLevelScraper::filterTeamsWebUrls(urls);
  lastUrls_ = std::set<std::string>(teams.begin(), teams.end());
  evaluate(lastUrls_);
}

void TeamsWebRecorder::evaluate(const std::set<std::string>& urls) {
  const auto pid = watcher_->getPID();
  if (!pid) return;
  const bool detected = presence_.detected() != nullptr;
  const auto now = environment_.capture.clock->monotonicNow();
  const bool scanDue = !lastAxPollTime_ || now - *lastAxPollTime_ >= poll_->idleInterval();
  std::vector<TeamsWebWindow> windows;
  bool onSelectedTab = false;
  if (!urls.empty() || detected || slot_.active() || pendingLookup_ || scanDue) {
    lastAxPollTime_ = now;
    TeamsWebScan scan = sources_.windows ? sources_.windows->scan(*pid) : TeamsWebScan{};
    if (scan.selected && *scan.selected < scan.windows.size()) {
      windows = {scan.windows[*scan.selected]};
      onSelectedTab = true;
    } else if (!detected) {
      // Before a meeting is detected any call window counts; afterwards
      // only the one whose selected tab is the Teams tab.
      windows = std::move(scan.windows);
    }
  }
  const bool found = !urls.empty() && !windows.empty();
  const bool micOpen = micMonitoringEnabled_ && microphone_->isMicOn();

  const std::string state = std::string("session=") + word(!urls.empty()) + " ax=" + word(!windows.empty()) +
                            " micOpen=" + word(micOpen) + " sessionTeamsUrlCount=" + std::to_string(urls.size());
  if (lastLoggedResolverState_ != state) {
    logger_.info("TeamsWebResolver: " + state);
    lastLoggedResolverState_ = state;
  }
  meetingWindows_ = windows;
  if (detected && onSelectedTab) presence_.replaceWindowIds(teamsWebWindowIds(windows));

  if (detected) {
    if (found) {
      consecutiveNilPolls_ = 0;
    } else if (micOpen) {
      if (consecutiveNilPolls_ >= 1) {
        logger_.info("Teams web non-detect while mic is active; preserving meeting and resetting nil poll count");
      }
      consecutiveNilPolls_ = 0;
      return;
    } else {
      ++consecutiveNilPolls_;
      if (consecutiveNilPolls_ < kNilPollThreshold) {
        logger_.info("Teams web non-detect poll " + std::to_string(consecutiveNilPolls_) + "/" +
                     std::to_string(kNilPollThreshold) + ", deferring close");
        return;
      }
      logger_.info("Closing Teams web meeting after " + std::to_string(consecutiveNilPolls_) +
                   " consecutive non-detect polls");
      handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
      return;
    }
  } else if (!found) {
    return;
  } else {
    consecutiveNilPolls_ = 0;
    logger_.info("TeamsWebResolver detect transition: sessionTeamsUrlCount=" + std::to_string(urls.size()));
    detectAndLookUpLink();
    return;
  }
  if (const auto& active = slot_.active()) {
    active->recorder->updateMainWindows(windowElements(meetingWindows_), false);
  }
}

void TeamsWebRecorder::detectAndLookUpLink() {
  MeetingFields fields;
  fields.title = teamsWebMeetingTitle(meetingWindows_.front().title, browser_.applicationTitle);
  fields.windowIds = teamsWebWindowIds(meetingWindows_);
  const std::string meetingId = presence_.detect(std::move(fields))->meetingId();
  const int lookup = ++lookups_;
  pendingLookup_ = lookup;
  std::weak_ptr<TeamsWebRecorder> self = weak_from_this();
  std::weak_ptr<base::Executor> strand = strand_.queue();
  links_.resolve([self, strand, lookup, meetingId](std::optional<std::string> link, std::string status) {
    auto queue = strand.lock();
    if (!queue) return;
    queue->async([self, lookup, meetingId, link = std::move(link), status = std::move(status)]() mutable {
      if (auto alive = self.lock()) alive->onLink(std::move(link), status, lookup, meetingId);
    });
  });
}

void TeamsWebRecorder::onLink(std::optional<std::string> link, const std::string& status, int lookup,
                              const std::string& meetingId) {
  logger_.info("TeamsWebResolver link lookup on " + browser_.applicationTitle + ": status=" + status +
               " url=" + (link ? redactTeamsLink(*link) : std::string("nil")));
  if (pendingLookup_ != lookup) return;
  pendingLookup_.reset();
  // Only the meeting the lookup was made for, while it is announced.
  const auto& detected = presence_.detected();
  if (!link || !detected || detected->meetingId() != meetingId || detected->url()) return;
  presence_.update([&](MeetingFields& fields) { fields.url = std::move(link); });
}

void TeamsWebRecorder::handleMeetingWindowClosed(RecordingStopReason reason) {
  consecutiveNilPolls_ = 0;
  pendingLookup_.reset();
  presence_.close();
  commands_.stopOnClose(reason);
}

bool TeamsWebRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  return strand_.call([&] {
    // The evidence as it is now, with the session's tabs of the last read.
    for (int i = 0; i < 2 && mayEvaluate(); ++i) evaluate(lastUrls_);
    const auto current = commands_.admit(presence_, windowId);
    if (!current) return false;
    if (meetingWindows_.empty()) commands_.lines().warnNoOpenWindows(logger_, "Teams");
    commands_.lines().starting(logger_, windowId);
    const auto version = sources_.appVersion ? sources_.appVersion() : std::nullopt;
    logger_.info(browser_.applicationTitle + " (" + browser_.bundleId + ") version: " + version.value_or("unknown"));
    if (!sources_.recordings) RecordingCommandLines::refuseStart(logger_, kRecordingUnavailable);
    commands_.record(shared_from_this(), current, [&](RecorderReports reports) {
      auto request = teamsRecordingRequest(current, config_, meetingWindows_, uploadToken, realtimeEndpoints,
                                           watcher_->getPID(), browser_.applicationTitle, std::move(reports));
      request.mediaPicker = mediaPicker_;
      return sources_.recordings(std::move(request));
    });
    return true;
  });
}

TeamsWebChromiumRecorder::TeamsWebChromiumRecorder(
    const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
    const std::function<TeamsWebRecorder::Sources(const ChromiumAppInfo&)>& sources,
    const std::vector<ChromiumAppInfo>& browsers, bool chromiumAccessibilityDisabled)
    : BrowserFanOut(perBrowser(chromiumAccessibilityDisabled ? std::vector<ChromiumAppInfo>{} : browsers,
                               [&](const ChromiumAppInfo& browser) {
                                 return TeamsWebRecorder::create(config, environment, sources(browser), browser);
                               })) {}

}  // namespace plenum
