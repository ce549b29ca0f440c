#include "plenum/meet/google_meet_recorder.h"

#include <algorithm>
#include <future>

#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/followed_app_poll.h"
#include "plenum/meet/meet_candidates.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

constexpr const char* kRecordingUnavailable = "Recording Google Meet calls is not available in this build";

base::Duration scaled(std::chrono::seconds seconds) {
  return applyTestSpeedModifier(std::chrono::nanoseconds(seconds));
}

std::string titleOf(const std::shared_ptr<AXUIWrapper>& window) {
  return window ? window->title().value_or("nil") : "nil";
}

bool sameWindow(const std::shared_ptr<AXUIWrapper>& a, const std::shared_ptr<AXUIWrapper>& b) {
  if (!a || !b) return a == b;
  return a->element() == b->element();
}

std::string joinedOrNone(const std::set<std::string>& urls) {
  if (urls.empty()) return "(none)";
  std::string joined;
  for (const auto& url : urls) joined += (joined.empty() ? "" : ",") + url;
  return joined;
}

}  // namespace

std::shared_ptr<GoogleMeetRecorder> GoogleMeetRecorder::create(const PlenumDesktopSdkConfig& config,
                                                               const RecorderEnvironment& environment,
                                                               ChromiumAppInfo browser, Sources sources) {
  std::shared_ptr<GoogleMeetRecorder> detector(
      new GoogleMeetRecorder(config, environment, std::move(browser), std::move(sources)));
  const std::string& title = detector->browser_.applicationTitle;
  PollDriver::Options named{detector->browser_.bundleId, title, "Google Meet", detector->logger_,
                            detector->strand_.queue()};
  named.notRunningLine = "Google Meet is not running on " + title + ", skipping poll";
  named.pollingLine = "Polling Google Meet for meeting on " + title + "...";
  detector->poll_ = makeFollowedAppPoll(std::move(named), environment, detector->watcher_, detector->microphone_,
                                        detector->micMonitoringEnabled_);
  logMicTurningOn(*detector->microphone_, detector->logger_, title);
  detector->app_.follow(detector, *detector->poll_, &GoogleMeetRecorder::pass, &GoogleMeetRecorder::browserFound,
                        &GoogleMeetRecorder::browserGone);
  return detector;
}

GoogleMeetRecorder::GoogleMeetRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                                       ChromiumAppInfo browser, Sources sources)
    : config_(config),
      environment_(environment),
      browser_(std::move(browser)),
      logger_(environment.logger("GoogleMeetRecorder")),
      strand_(environment.queue("google-meet-" + browser_.applicationTitle)),
      hold_(ShutdownHold::create(
          {environment.queue("google-meet-shutdown-hold"), ShutdownHold::standardTimeout(), logger_})),
      micMonitoringEnabled_(MicActivityDetector::isMicMonitoringEnabled(isTestMode())),
      pollInterval_(scaled(std::chrono::seconds(60))),
      microphone_(MicActivityDetector::create(environment.capture, sources.microphone, "Chromium",
                                              ApplicationProgram{browser_.processName, browser_.programFolders})),
      watcher_(BundleProcessWatcher::create(environment.capture, browser_.processName, strand_.queue(),
                                            browser_.programFolders)),
      app_(strand_, watcher_),
      sources_(std::move(sources)),
      titleQueue_(environment.queue("google-meet-title-resolution-" + browser_.applicationTitle)),
      presence_(*environment.events, "google-meet"),
      slot_([this](bool recording) {
        if (poll_) poll_->recordingActive(recording);
      }),
      commands_({strand_, logger_, hold_, slot_, RecordingCommandLines::common("Chromium"),
                 [this] { handleMeetingWindowClosed(RecordingStopReason::standard); },
                 [this] { presence_.close(); }}),
      rotationHold_(scaled(std::chrono::seconds(600))),
      microphoneHold_(scaled(std::chrono::seconds(600))) {}

GoogleMeetRecorder::~GoogleMeetRecorder() {
  logger_.info("Stopping Google Meet recorder for " + browser_.applicationTitle + "...");
  watcher_->stop();
  if (sources_.probe) sources_.probe->shutdown();
  strand_.call([this] {
    stopTitleObserver();
    if (mediaPicker_) mediaPicker_->stop();
    slot_.stop(*hold_, RecordingStopReason::standard);
    presence_.forget();
  });
  poll_.reset();
  hold_->shutdown();
}

void GoogleMeetRecorder::browserFound(int pid) {
  if (sources_.windows) sources_.windows->forgetMainWindow(true);
  logger_.info("Google Meet App found/opened. PID: " + std::to_string(pid) + ", bundleId: " + browser_.bundleId +
               ", app title: " + browser_.applicationTitle);
  if (axDisabled()) return;
  startTitleObserver(pid);
  if (mediaPicker_) mediaPicker_->stop();
  mediaPicker_ = sources_.mediaPicker ? sources_.mediaPicker(pid) : nullptr;
  if (mediaPicker_) mediaPicker_->start();
}

void GoogleMeetRecorder::browserGone() {
  logger_.warn("LIFECYCLE: STOP RECORDING | browser bundle terminated — stopping recording due to " +
               browser_.bundleId + " closing (crash or quit)");
  if (sources_.windows) sources_.windows->forgetMainWindow(true);
  handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
  stopTitleObserver();
  if (mediaPicker_) mediaPicker_->stop();
}

void GoogleMeetRecorder::start() {
  logger_.info("Starting Google Meet recorder for " + browser_.applicationTitle +
               "... Test mode: " + (isTestMode() ? "true" : "false"));
  // The loop runs at once only when the browser's start was reported.
  app_.start(FollowedApp::RunAtStart::whenReported);
}

std::shared_ptr<Meeting> GoogleMeetRecorder::detectedMeeting() const {
  return strand_.call([this] { return presence_.detected(); });
}

// One numbered read of the session files, on the strand.
struct GoogleMeetRecorder::SessionRead {
  std::uint64_t number = 0;
  // The browser's exits when it was asked for: an answer after an exit is stale.
  int exits = 0;
  std::function<void()> then;
  base::ScopedTask limit;
  bool finished = false;
};

void GoogleMeetRecorder::pass() {
  // A read in flight (the last pass's, or a start's) is waited for.
  if (lastRead_ > settledRead_) return;
  if (!poll_->begin(presence_.detected() != nullptr)) return;
  readSessions(std::nullopt, nullptr);
}

void GoogleMeetRecorder::freshPass(std::function<void()> then) {
  if (!poll_->begin(presence_.detected() != nullptr)) {
    then();
    return;
  }
  readSessions(base::Duration(kFreshPassLimit), std::move(then));
}

void GoogleMeetRecorder::readSessions(std::optional<base::Duration> limit, std::function<void()> then) {
  auto read = std::make_shared<SessionRead>();
  read->number = ++lastRead_;
  read->exits = app_.exits();
  read->then = std::move(then);
  std::weak_ptr<GoogleMeetRecorder> self = weak_from_this();
  if (limit) {
    read->limit = strand_.queue()->asyncAfter(*limit, [self, read] {
      if (auto alive = self.lock()) alive->finishRead(*read, std::nullopt);
    });
  }
  // The answer comes on any thread; it is taken on the strand.
  auto queue = std::weak_ptr<base::Executor>(strand_.queue());
  sources_.data->readSessions([self, queue, read](ChromeSessionSnapshot snapshot) {
    auto q = queue.lock();
    if (!q) return;
    auto take = [self, read, snapshot = std::move(snapshot)]() mutable {
      if (auto alive = self.lock()) alive->finishRead(*read, std::move(snapshot));
    };
    if (q->isCurrent()) {
      take();
    } else {
      q->async(std::move(take));
    }
  });
}

void GoogleMeetRecorder::finishRead(SessionRead& read, std::optional<ChromeSessionSnapshot> snapshot) {
  if (std::exchange(read.finished, true)) return;
  read.limit.cancel();
  if (!snapshot) {
    logger_.warn("The session files of " + browser_.applicationTitle + " were not read in time for a fresh pass");
  }
  // What an older read found never follows what a newer one decided.
  const bool newest = read.number > settledRead_;
  settledRead_ = std::max(settledRead_, read.number);
  if (snapshot && newest) evaluate(*snapshot, read.exits);
  if (auto then = std::exchange(read.then, nullptr)) then();
}

std::vector<GoogleMeetWindow> GoogleMeetRecorder::readWindows(int pid, bool read,
                                                              const std::optional<std::string>& expectedUrl) {
  std::shared_ptr<AXUIWrapper> main;
  std::vector<GoogleMeetWindow> windows;
  if (read) {
    lastAxPollTime_ = environment_.capture.clock->monotonicNow();
    main = sources_.windows->mainMeetWindow(pid, expectedUrl);
    for (auto& window : sources_.windows->pipWindows(pid)) {
      windows.push_back({GoogleMeetWindow::Kind::popout, std::move(window)});
    }
    if (windows.empty() && main) windows.push_back({GoogleMeetWindow::Kind::main, main});
  } else if (sources_.windows) {
    sources_.windows->forgetMainWindow(false);
  }
  if (!sameWindow(main, mainMeeting_)) {
    logger_.info("mainMeeting changed: " + titleOf(mainMeeting_) + " -> " + titleOf(main));
  }
  // The window read no longer shows the call's tab: another tab was selected
  // before its title change was heard (that change then finds no main window).
  if (read && mainMeeting_ && !main && isOnMeetTab_) tellReadTabVisibility(false);
  mainMeeting_ = main;
  if (main) {
    if (!isOnMeetTab_) {
      logger_.info("Repairing tab visibility state from AX main Meet window on " + browser_.applicationTitle);
      tellReadTabVisibility(true);
    }
    isOnMeetTab_ = true;
    // The captured main window showed the call's tab when this read began:
    // the frames captured before it may leave the recording's delay.
    const auto& active = slot_.active();
    if (read && active && windows.size() == 1 && windows.front().kind == GoogleMeetWindow::Kind::main &&
        isMainMeetingWindowElement(main->element())) {
      active->recorder->onTabConfirmed(*lastAxPollTime_);
    }
  }
  return windows;
}

void GoogleMeetRecorder::evaluate(const ChromeSessionSnapshot& snapshot, int exitsBefore) {
  if (exitsBefore != app_.exits() || !app_.running()) return;
  const auto pid = watcher_->getPID();
  if (!pid) return;

  const auto scan = sources_.data->scan();
  const auto canonical = MeetWindowResolver::canonicalMeetUrls(snapshot.urls());
  const std::set<std::string> sessionMeetUrls(canonical.begin(), canonical.end());
  const auto decision = MeetWindowResolver::resolve(scan, sessionMeetUrls, true);
  const std::optional<MeetWindowResolution> resolution =
      decision.resolution() ? std::optional(*decision.resolution()) : std::nullopt;

  const auto now = environment_.capture.clock->monotonicNow();
  const bool readAx = sources_.windows && !axDisabled() &&
                      (resolution || presence_.detected() || slot_.active() || !lastAxPollTime_ ||
                       now - *lastAxPollTime_ >= pollInterval_);
  const auto windows =
      readWindows(*pid, readAx, resolution ? std::optional(resolution->sessionUrl) : std::nullopt);

  // A resolution for another meeting closes the detected one, which is then
  // detected anew below: one meeting's address is never rewritten by another's.
  if (const auto detected = presence_.detected(); detected && resolution && detected->url() != resolution->sessionUrl) {
    logger_.info(std::string(consecutiveNilPolls_ >= 1
                                 ? "IndexedDB detected a different meeting during close grace; closing current "
                                   "meeting before detecting the new one: "
                                 : "IndexedDB detected a different meeting; closing current meeting before "
                                   "detecting the new one: ") +
                 "oldUrl=" + detected->url().value_or("nil") + ", newUrl=" + resolution->sessionUrl +
                 ", nilPolls=" + std::to_string(consecutiveNilPolls_));
    handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
  }
  if (const auto detected = presence_.detected(); detected && resolution) {
    if (detected->title() != resolution->idbResult.title) {
      detected->setTitle(resolution->idbResult.title);
      environment_.events->sendEvent(PlenumSdkEvent("meeting-updated", *detected));
    }
  }

  const std::string state = "decision=" + decision.logText() + " chosenUrl=" +
                            (resolution ? resolution->sessionUrl : "nil") + " idb=" + scan.summary() +
                            " ax=" + (windows.empty() ? "false" : "true") + " sessionMeetUrls=[" +
                            joinedOrNone(sessionMeetUrls) + "]";
  if (lastLoggedResolverState_ != state) {
    logger_.info("MeetResolver: " + state);
    lastLoggedResolverState_ = state;
  }
  meetingWindows_ = windows;

  if (presence_.detected()) {
    if (resolution) {
      consecutiveNilPolls_ = 0;
    } else {
      bool closedAtOnce = false;
      applyCloseRules(decision, snapshot, scan, *pid, closedAtOnce);
      if (closedAtOnce) return;
    }
  }

  const auto reason = decision.reason();
  using Reason = MeetWindowResolver::SuppressReason;
  if (!presence_.detected() && reason &&
      (*reason == Reason::noRichCregCandidates || *reason == Reason::idbIndeterminate ||
       *reason == Reason::urlNotInOpenTabs) &&
      microphoneOn()) {
    armProbe(false, *pid, std::string(toString(*reason)));
  }

  if (resolution) {
    resetCloseState();
    for (const auto& file : snapshot.files) {
      const bool holds = std::any_of(file.urls.begin(), file.urls.end(), [&](const std::string& url) {
        return MeetWindowResolver::canonicalMeetUrl(url) == resolution->sessionUrl;
      });
      if (holds) meetUrlSessionFilePaths_.insert(file.path);
    }
    if (!presence_.detected()) {
      logger_.info("MeetResolver detect transition: url=" + resolution->sessionUrl +
                   " clientId=" + resolution->idbResult.clientId + " sessionMeetUrls=[" +
                   joinedOrNone(sessionMeetUrls) + "] idb=" + scan.summary());
      MeetingFields fields;
      fields.title = resolution->idbResult.title;
      fields.windowIds = {resolution->sessionUrl};
      fields.url = resolution->sessionUrl;
      presence_.detect(std::move(fields));
    }
  }

  if ((resolution || !meetingWindows_.empty()) && slot_.active()) {
    slot_.active()->recorder->updateMainWindows(meetingWindows_, isOnMeetTab_, false);
  }
  armTabSwitchGuard();
}

void GoogleMeetRecorder::applyCloseRules(const MeetWindowResolver::Decision& decision,
                                         const ChromeSessionSnapshot& snapshot,
                                         const GoogleMeetIndexedDBScanResult& scan, int pid, bool& closedAtOnce) {
  const auto meeting = presence_.detected();
  const auto url = meeting->url();
  const auto reason = *decision.reason();
  const bool readAx = sources_.windows && !axDisabled();
  const auto now = environment_.capture.clock->monotonicNow();
  MeetCloseSignals signals;
  signals.afterCallUrls = [&] { return readAx ? sources_.windows->afterCallLeftUrls(pid) : std::vector<std::string>{}; };
  signals.sessionRotationVeto = [&] {
    return url && sessionFilesRotatedAway(*url, snapshot, meetUrlSessionFilePaths_, scan) && rotationHold_.holds(now);
  };
  signals.visibleActiveWindow = [&] { return readAx && sources_.windows->hasVisibleActiveMeetWindow(pid); };
  signals.microphoneHolds = [&] { return microphoneOn() && microphoneHold_.holds(now); };

  const auto verdict = decideMeetClose(reason, consecutiveNilPolls_, url, signals);
  for (const auto& line : verdict.lines) logger_.info(line);
  consecutiveNilPolls_ = verdict.nilPolls;
  switch (verdict.action) {
    case MeetCloseVerdict::Action::keep: return;
    case MeetCloseVerdict::Action::closeAtOnce:
      closedAtOnce = true;
      handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
      return;
    case MeetCloseVerdict::Action::close:
      if (microphoneOn()) armProbe(true, pid, std::string(toString(reason)));
      handleMeetingWindowClosed(RecordingStopReason::meetingClosed);
      return;
  }
}

void GoogleMeetRecorder::armProbe(bool prematureClose, int pid, const std::string& reason) {
  if (!sources_.probe) return;
  std::weak_ptr<GoogleMeetRecorder> self = weak_from_this();
  // The probe asks from its own queue; the answers come from the strand.
  auto ask = [self](auto question) {
    return [self, question] {
      auto alive = self.lock();
      return alive && alive->strand_.call([&] { return question(*alive); });
    };
  };
  GoogleMeetProbe::Operations operations;
  operations.microphoneInUse = ask([](GoogleMeetRecorder& d) { return d.microphoneOn(); });
  operations.browserRunning = ask([](GoogleMeetRecorder& d) { return d.watcher_->getPID().has_value(); });
  operations.hasDetectedMeeting = ask([](GoogleMeetRecorder& d) { return d.presence_.detected() != nullptr; });
  if (auto windows = sources_.windows) {
    operations.generalWindows = [windows](int p) { return windows->generalWindows(p); };
    operations.pipWindows = [windows](int p) { return windows->pipWindows(p); };
  } else {
    operations.generalWindows = operations.pipWindows = [](int) { return MeetWindowSource::Wrappers{}; };
  }
  if (prematureClose) {
    sources_.probe->armPrematureClose(presence_.detected() ? presence_.detected()->url() : std::nullopt, pid,
                                      std::move(operations));
  } else {
    sources_.probe->armMissedDetection(pid, reason, std::move(operations));
  }
}

void GoogleMeetRecorder::resetCloseState() {
  consecutiveNilPolls_ = 0;
  meetUrlSessionFilePaths_.clear();
  rotationHold_.reset();
  microphoneHold_.reset();
}

void GoogleMeetRecorder::handleMeetingWindowClosed(RecordingStopReason reason) {
  resetCloseState();
  presence_.close();
  sources_.data->resetScanCache();
  commands_.stopOnClose(reason);
}

bool GoogleMeetRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                        const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  auto decided = std::make_shared<std::promise<bool>>();
  auto decision = decided->get_future();
  strand_.call([&] {
    if (axDisabled()) {
      logger_.warn("LIFECYCLE: START RECORDING | Refusing platform recording of " + windowId + " on " +
                   browser_.applicationTitle + ": Chromium AX is disabled");
      decided->set_value(false);
      return;
    }
    // Two whole passes in a row: the start decides on what the browser's
    // store, session files and windows show now. The strand stays free
    // while the session files are read.
    auto decide = [this, decided, windowId, uploadToken, realtimeEndpoints] {
      try {
        decided->set_value(decideStart(windowId, uploadToken, realtimeEndpoints));
      } catch (...) {
        decided->set_exception(std::current_exception());
      }
    };
    freshPass([this, decide = std::move(decide)]() mutable { freshPass(std::move(decide)); });
  });
  try {
    return decision.get();
  } catch (const std::future_error&) {
    return false;  // the detector went away before it decided
  }
}

bool GoogleMeetRecorder::decideStart(const std::string& windowId, const std::string& uploadToken,
                                     const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  if (!presence_.detected()) return false;
  const auto current = commands_.admit(presence_, windowId);
  if (!current) return false;
  if (meetingWindows_.empty()) commands_.lines().warnNoOpenWindows(logger_, "Google Meet");
  if (!sources_.recordings) RecordingCommandLines::refuseStart(logger_, kRecordingUnavailable);
  commands_.lines().starting(logger_, windowId);
  const auto version = sources_.appVersion ? sources_.appVersion() : std::nullopt;
  logger_.info(browser_.applicationTitle + " (" + browser_.bundleId + ") version: " + version.value_or("unknown"));
  commands_.record(shared_from_this(), current, [&](RecorderReports reports) {
    const auto pid = watcher_->getPID();
    return sources_.recordings({current, config_, meetingWindows_, uploadToken, realtimeEndpoints,
                                pid ? std::optional<std::int32_t>(*pid) : std::nullopt, browser_.applicationTitle,
                                isOnMeetTab_, mediaPicker_, std::move(reports.onDone), std::move(reports.onError)});
  });
  armTabSwitchGuard();
  return true;
}

}  // namespace plenum
