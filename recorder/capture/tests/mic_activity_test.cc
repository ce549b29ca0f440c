// Microphone use: the sound-server monitor over simulated record streams,
// the log monitor's parser, stderr tail and cycle with a scripted runner,
// and the detector merging them, in virtual time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "capture_test_support.h"
#include "plenum/capture/mic_activity_detector.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr char kHal[] = "MicHalMonitor";
constexpr char kDetector[] = "MicActivityDetector";
constexpr char kLog[] = "MicLogStreamMonitor";

class MicActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& processes = scene.desktop().processes();
    processes.launch({100, 1, "zoom", "zoom", "/opt/zoom/zoom", std::nullopt});
    processes.launch({200, 1, "chromium", "chromium", "/usr/lib/chromium/chromium", std::nullopt});
    // Chromium records from a helper of its own, with another executable.
    processes.launch({201, 200, "audio_service", "audio_service", "/usr/lib/chromium/audio_service", std::nullopt});
    processes.launch({300, 1, "recorder", "recorder", "/usr/bin/recorder", std::nullopt});
  }

  void recording(std::vector<std::pair<int, bool>> clients) {
    std::vector<platform::AudioRecordingClient> list;
    std::uint32_t id = 1;
    for (auto [pid, active] : clients) list.push_back({id++, pid, 1, "", active});
    scene.desktop().audioDevices().setRecordingClients(std::move(list));
  }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<MicHalMonitor> hal = MicHalMonitor::create(environment);
};

TEST_F(MicActivityTest, TheSoundServerMonitorAttributesRecordStreamsToTheSubscribedApplications) {
  std::vector<std::vector<std::string>> zoomLists, chromiumLists;
  hal->subscribe({"zoom"}, [&](const auto& list) { zoomLists.push_back(list); });
  hal->subscribe({"zoom"}, [&](const auto&) {});
  hal->subscribe({"chromium"}, [&](const auto& list) { chromiumLists.push_back(list); });
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(hal->ready());
  ASSERT_FALSE(zoomLists.empty());
  EXPECT_TRUE(zoomLists.back().empty());
  EXPECT_EQ(scene.lines(kHal), (std::vector<std::string>{"I Starting sound-server mic monitor...",
                                                         "I Sound-server mic monitor initial state: no process "
                                                         "holding the mic"}));

  // Zoom records, and Chromium through its helper; a paused stream, another
  // program and our own process do not count.
  recording({{100, true}, {201, true}, {300, true}, {::getpid(), true}});
  scene.scheduler.advance(50ms);
  EXPECT_EQ(zoomLists.back(), (std::vector<std::string>{"mic:chromium", "mic:zoom"}));
  EXPECT_EQ(scene.lines(kHal).back(), "I Sound-server mic ACTIVE for chromium, zoom");

  // One starts, one stops between two recomputations: ACTIVE, then INACTIVE.
  recording({{100, true}});
  scene.scheduler.advance(50ms);
  recording({{201, true}});
  scene.scheduler.advance(50ms);
  auto lines = scene.lines(kHal);
  EXPECT_EQ(lines[lines.size() - 1], "I Sound-server mic INACTIVE for zoom");
  EXPECT_EQ(lines[lines.size() - 2], "I Sound-server mic ACTIVE for chromium");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "I Sound-server mic ACTIVE for chromium, zoom"), lines.end());

  // A burst of changes within 50 ms: one recomputation.
  const std::size_t before = zoomLists.size();
  for (int i = 0; i < 10; ++i) recording({{100, i % 2 == 0}});
  scene.scheduler.advance(50ms);
  EXPECT_EQ(zoomLists.size(), before + 1);
  // And the safety poll delivers every 3 s, changed or not.
  scene.scheduler.advance(3s);
  EXPECT_EQ(zoomLists.size(), before + 2);
  EXPECT_EQ(chromiumLists.size(), zoomLists.size());

  // The record streams cannot be read: unhealthy once, recovered later.
  scene.desktop().setFailure("audioCapture.sources", base::Error{"audio.unavailable", "gone"});
  scene.scheduler.advance(6s);
  EXPECT_EQ(hal->healthState(), MicSourceHealth::error);
  EXPECT_EQ(scene.count(kHal, "E Sound-server mic monitor cannot enumerate audio processes; mic state unknown"), 1u);
  scene.desktop().setFailure("audioCapture.sources", std::nullopt);
  scene.scheduler.advance(3s);
  EXPECT_EQ(hal->healthState(), MicSourceHealth::ok);
  EXPECT_TRUE(scene.logged(kHal, "I Sound-server mic monitor recovered; enumerating audio processes again"));
}

TEST_F(MicActivityTest, TheDetectorReportsTransitionsInOrderWithOneSyntheticStart) {
  recording({{201, true}});
  auto detector = MicActivityDetector::create(environment, {nullptr, hal, false, nullptr}, "Chromium", "chromium");
  std::vector<std::pair<bool, bool>> transitions;
  detector->setStateChangeCallback([&](bool a, bool b) { transitions.emplace_back(a, b); });
  EXPECT_FALSE(detector->isMicOn());  // not ready yet
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(detector->isMicOn());
  EXPECT_TRUE(detector->isHealthy());
  EXPECT_EQ(transitions, (std::vector<std::pair<bool, bool>>{{false, true}}));
  EXPECT_TRUE(scene.logged(kDetector, "I Mic already on at startup, firing synthetic false->true event for chromium "
                                      "(log=false hal=true halUsable=true)"));

  recording({{201, false}});
  scene.scheduler.advance(50ms);
  recording({{201, true}});
  scene.scheduler.advance(50ms);
  scene.scheduler.advance(3s);  // the same list again: silent
  EXPECT_EQ(transitions, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {false, true}}));
  EXPECT_TRUE(scene.logged(kDetector, "I Mic status for chromium transitioning from true -> false (log=false "
                                      "hal=false halUsable=true)"));

  // Only another application holding the microphone: off, and for a
  // detector that starts now no callback.
  recording({{100, true}});
  scene.scheduler.advance(50ms);
  auto quiet = MicActivityDetector::create(environment, {nullptr, hal, false, nullptr}, "Chromium", "chromium");
  int quietCalls = 0;
  quiet->setStateChangeCallback([&](bool, bool) { ++quietCalls; });
  scene.scheduler.advance(50ms);
  EXPECT_FALSE(quiet->isMicOn());
  EXPECT_EQ(quietCalls, 0);

  // Released: both subscriptions end, later deliveries reach nobody.
  detector.reset();
  recording({{201, true}});
  scene.scheduler.advance(50ms);
  EXPECT_EQ(transitions.size(), 4u);
}

// The monitoring starts at create(): a callback set once the detector has
// seen the microphone on still hears the start, once.
TEST_F(MicActivityTest, ACallbackSetAfterTheStartWasSeenHearsItOnce) {
  recording({{201, true}});
  auto detector = MicActivityDetector::create(environment, {nullptr, hal, false, nullptr}, "Chromium", "chromium");
  scene.scheduler.runUntilIdle();
  ASSERT_TRUE(detector->isMicOn());
  std::vector<std::pair<bool, bool>> transitions;
  detector->setStateChangeCallback([&](bool a, bool b) { transitions.emplace_back(a, b); });
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(transitions, (std::vector<std::pair<bool, bool>>{{false, true}}));

  // A replacement has nothing left to hear; the next change reaches it.
  std::vector<std::pair<bool, bool>> later;
  detector->setStateChangeCallback([&](bool a, bool b) { later.emplace_back(a, b); });
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(later.empty());
  recording({{201, false}});
  scene.scheduler.advance(50ms);
  EXPECT_EQ(later, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(transitions.size(), 1u);
}

// Google Chrome and Chrome Beta both run "chrome": told apart by where the
// program lies, as the process watcher tells them. A stream counts for the
// program its process belongs to before any of its ancestors'.
TEST_F(MicActivityTest, BrowsersOfOneProgramNameAreToldApartByTheirProgramsFolder) {
  auto& processes = scene.desktop().processes();
  processes.launch({500, 1, "chrome", "chrome", "/opt/google/chrome/chrome", std::nullopt});
  processes.launch({501, 500, "chrome", "chrome", "/opt/google/chrome/chrome", std::nullopt});
  processes.launch({600, 1, "chrome", "chrome", "/opt/google/chrome-beta/chrome", std::nullopt});
  processes.launch({601, 600, "chrome", "chrome", "/opt/google/chrome-beta/chrome", std::nullopt});
  processes.launch({700, 500, "zoom", "zoom", "/opt/zoom/zoom", std::nullopt});  // opened from Chrome
  const ApplicationProgram stable{"chrome", {"/opt/google/chrome/"}};
  const ApplicationProgram beta{"chrome", {"/opt/google/chrome-beta/"}};
  const ApplicationProgram anyChrome{"chrome", {}};
  const ApplicationProgram zoom{"zoom", {}};
  std::vector<std::shared_ptr<MicActivityDetector>> detectors;
  for (const auto& program : {stable, beta, anyChrome, zoom}) {
    detectors.push_back(MicActivityDetector::create(environment, {nullptr, hal, false, nullptr}, "Chromium", program));
  }
  scene.scheduler.runUntilIdle();  // ready, nobody recording
  struct Case {
    int pid;
    std::vector<bool> on;  // stable, beta, any chrome, zoom
  } cases[] = {
      {601, {false, true, true, false}},
      {501, {true, false, true, false}},
      {700, {false, false, false, true}},
      {300, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    recording({{c.pid, true}});
    scene.scheduler.advance(50ms);
    std::vector<bool> on;
    for (const auto& detector : detectors) on.push_back(detector->isMicOn());
    EXPECT_EQ(on, c.on) << c.pid;
  }
  EXPECT_TRUE(scene.logged(kHal, "I Sound-server mic ACTIVE for /opt/google/chrome-beta/chrome, chrome"));
  EXPECT_TRUE(scene.logged(kDetector, "I Mic status for /opt/google/chrome/chrome transitioning from false -> true "
                                      "(log=false hal=true halUsable=true)"));
}

// In test mode the variable counts neither for the detectors' switch nor for
// their microphone, which then hears the sound server.
TEST_F(MicActivityTest, DisabledByTheEnvironmentOrWithoutAnyUsableSourceItAnswersFalse) {
  ::setenv("PLENUM_DISABLE_MIC_MONITOR", "", 1);
  auto disabled = MicActivityDetector::create(environment, {nullptr, hal, false, nullptr}, "Zoom", "zoom");
  auto testMode = MicActivityDetector::create(environment, {nullptr, hal, true, nullptr}, "Zoom", "zoom");
  EXPECT_FALSE(MicActivityDetector::isMicMonitoringEnabled(false));
  EXPECT_TRUE(MicActivityDetector::isMicMonitoringEnabled(true));
  ::unsetenv("PLENUM_DISABLE_MIC_MONITOR");
  recording({{100, true}});
  scene.scheduler.advance(1s);
  EXPECT_FALSE(disabled->isMicOn());
  EXPECT_FALSE(disabled->isMicPossiblyOn());
  EXPECT_FALSE(disabled->isHealthy());
  EXPECT_EQ(scene.count(kDetector, "I Mic monitoring disabled via PLENUM_DISABLE_MIC_MONITOR"), 1u);
  EXPECT_TRUE(testMode->isMicOn());
  EXPECT_TRUE(testMode->isHealthy());

  // No sound server and a log monitor that is not available here.
  auto unavailable = MicLogStreamMonitor::create(environment);
  auto logOnly = MicActivityDetector::create(environment, {unavailable, nullptr, false, nullptr}, "Zoom", "zoom");
  scene.scheduler.advance(1s);
  EXPECT_FALSE(logOnly->isMicOn());
  EXPECT_TRUE(scene.logged(kLog, "I Mic log stream monitor is not available on this desktop; no microphone use is "
                                 "read from the system log"));
}

TEST_F(MicActivityTest, TestModeFollowsTheHarnessStateAndEndsWithTheDetector) {
  std::optional<MicDiagnosticState> state;
  int reads = 0;
  auto reader = [&]() -> std::optional<MicDiagnosticState> {
    ++reads;
    return state;
  };
  auto detector = MicActivityDetector::create(environment, {nullptr, nullptr, true, reader}, "Zoom", "zoom");
  std::vector<std::pair<bool, bool>> transitions;
  detector->setStateChangeCallback([&](bool a, bool b) { transitions.emplace_back(a, b); });
  scene.scheduler.advance(1s);
  EXPECT_FALSE(detector->isMicOn());  // no state file: not ready

  state = MicDiagnosticState{std::string("OK"), std::nullopt};
  scene.scheduler.advance(200ms);
  EXPECT_FALSE(detector->isHealthy());  // "OK" is not "ok"
  EXPECT_TRUE(transitions.empty());
  state = MicDiagnosticState{std::string("ok"), true};
  scene.scheduler.advance(200ms);
  state = MicDiagnosticState{std::string("ok"), false};
  scene.scheduler.advance(200ms);
  EXPECT_TRUE(detector->isHealthy());
  EXPECT_EQ(transitions, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));

  detector.reset();
  const int after = reads;
  scene.scheduler.advance(2s);
  EXPECT_EQ(reads, after);
}

// A queue whose worker takes each task up before the poster goes on, as a
// busy poster may see on a real pool; delayed tasks wait in virtual time.
class EagerQueue final : public base::Executor {
 public:
  explicit EagerQueue(std::shared_ptr<base::Executor> later) : later_(std::move(later)) {}
  void async(base::Task task) override {
    std::thread([this, &task] {
      base::CurrentExecutorScope scope(this);
      task();
    }).join();
  }
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override {
    if (delay > base::Duration::zero()) return later_->asyncAfter(delay, std::move(task));
    async(std::move(task));
    return {};
  }
  bool isCurrent() const override { return base::CurrentExecutorScope::isRunning(this) || later_->isCurrent(); }

 private:
  std::shared_ptr<base::Executor> later_;
};

TEST_F(MicActivityTest, TestModeKeepsFollowingTheHarnessWhenItsFirstPassRunsAtOnce) {
  environment.makeQueue = [this](const std::string& name) {
    return std::make_shared<EagerQueue>(scene.scheduler.makeQueue(name));
  };
  std::optional<MicDiagnosticState> state = MicDiagnosticState{std::string("ok"), false};
  auto detector =
      MicActivityDetector::create(environment, {nullptr, nullptr, true, [&] { return state; }}, "Zoom", "zoom");
  state = MicDiagnosticState{std::string("ok"), true};
  scene.scheduler.advance(200ms);
  EXPECT_TRUE(detector->isMicOn());
  state = MicDiagnosticState{std::string("ok"), false};
  scene.scheduler.advance(200ms);
  EXPECT_FALSE(detector->isMicOn());
}

TEST(MicLogStreamMonitor, ParsesAttributionRecordsAndNamesWhatIsWrongWithOthers) {
  struct Case {
    std::string line;
    std::optional<std::vector<std::string>> attributions;
    std::string reason;
  } cases[] = {
      {R"({"eventMessage":"Active activity attributions changed to [\"mic:us.zoom.xos\"]"})" "\n",
       std::vector<std::string>{"mic:us.zoom.xos"}, ""},
      {R"({"eventMessage":"Active activity attributions changed to \t []"})", std::vector<std::string>{}, ""},
      {R"(["eventMessage"])", std::nullopt, "unable to decode line as JSON"},
      {R"({"eventMessage":7})", std::nullopt, "eventMessage missing from JSON"},
      {R"({"eventMessage":"Something else"})", std::nullopt, "eventMessage does not start with expected prefix"},
      {R"({"eventMessage":"Active activity attributions changed to [1]"})", std::nullopt,
       "unable to decode attribution array JSON"},
      {"\xff\xfe", std::nullopt, "unable to encode line as UTF-8"},
  };
  for (const auto& c : cases) {
    auto parsed = MicLogStreamMonitor::parseLine(c.line.data(), c.line.size());
    EXPECT_EQ(parsed.attributions, c.attributions) << c.line;
    EXPECT_EQ(parsed.failureReason, c.reason) << c.line;
  }
  EXPECT_EQ(MicLogStreamMonitor::parseLine(nullptr, 0).failureReason, "getline returned nil buffer");
}

TEST(MicLogStreamMonitor, KeepsTheLatestStandardErrorAndRestartsAfterTenFailuresInARow) {
  MicLogStreamMonitor::StandardErrorTail tail(16);
  EXPECT_FALSE(tail.summary("/usr/bin/log stream").has_value());
  tail.append("  \n");
  EXPECT_FALSE(tail.summary("/usr/bin/log stream").has_value());
  tail.append("0123456789");
  tail.append("abcdefghij");
  EXPECT_EQ(tail.summary("/usr/bin/log stream"),
            "Mic log process stderr for `/usr/bin/log stream` (captured last 16 of 23 bytes): 456789abcdefghij");
  MicLogStreamMonitor::StandardErrorTail whole(16);
  whole.append("short\n");
  EXPECT_EQ(whole.summary("x"), "Mic log process stderr for `x` (6 bytes): short");

  test::CaptureScene scene;
  int published = 0;
  MicLogStreamMonitor::LineReader reader(scene.logger(kLog), [&](const auto&) { ++published; });
  const std::string bad = "not json";
  const std::string good = R"({"eventMessage":"Active activity attributions changed to []"})";
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(reader.feed(bad.data(), bad.size()));
  EXPECT_TRUE(reader.feed(good.data(), good.size()));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(reader.feed(bad.data(), bad.size()));
  EXPECT_FALSE(reader.feed(bad.data(), bad.size()));
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(scene.logged(kLog, "E Mic log parsing: 10 consecutive failures, restarting."));
  EXPECT_TRUE(scene.logged(kLog, "D Mic log parse failure: unable to decode line as JSON. line='not json'"));
}

TEST_F(MicActivityTest, TheLogCycleReplaysStreamsAndAFailedStreamKeepsTheMicrophonePossiblyOnForGood) {
  // A scripted log: no history within an hour, one message within twelve;
  // the first stream reports Zoom on and ends, the second reports it off
  // and is looked at while it runs.
  struct Answers {
    bool on, possiblyOn, healthy;
  };
  std::vector<std::string> commands;
  std::shared_ptr<MicActivityDetector> detector;
  std::optional<Answers> whileStreamingAgain;
  auto runner = [&](const std::vector<std::string>& arguments, const std::function<bool(std::string_view)>& line) {
    commands.push_back(arguments.front() + (arguments.front() == "show" ? " " + arguments.back() : ""));
    const std::string on = R"({"eventMessage":"Active activity attributions changed to [\"mic:zoom\"]"})";
    const std::string off = R"({"eventMessage":"Active activity attributions changed to []"})";
    if (commands.size() == 2) line(off);
    if (commands.size() == 3) line(on);
    if (commands.size() == 6) {
      line(off);
      scene.scheduler.runUntilIdle();
      whileStreamingAgain = Answers{detector->isMicOn(), detector->isMicPossiblyOn(), detector->isHealthy()};
    }
  };
  auto log = MicLogStreamMonitor::create(environment, runner);
  detector = MicActivityDetector::create(environment, {log, nullptr, false, nullptr}, "Zoom", "zoom");
  scene.scheduler.runUntilIdle();
  const auto start = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                        scene.scheduler.now().time_since_epoch()).count() - 3600);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], "show @" + start);
  EXPECT_EQ(commands[2], "stream");
  EXPECT_TRUE(log->ready());
  // The stream ended: failed, and the detector says the microphone may be on.
  EXPECT_EQ(log->healthState(), MicSourceHealth::error);
  EXPECT_TRUE(log->failedOnce());
  EXPECT_TRUE(detector->isMicOn());
  EXPECT_FALSE(detector->isHealthy());

  // Ten seconds later the cycle starts over. While it streams again the
  // source is healthy and reports the microphone off, but what it may have
  // missed while it was down still counts, for the rest of the process.
  scene.scheduler.advance(10s);
  ASSERT_EQ(commands.size(), 6u);
  ASSERT_TRUE(whileStreamingAgain.has_value());
  EXPECT_TRUE(whileStreamingAgain->healthy);
  EXPECT_FALSE(whileStreamingAgain->on);
  EXPECT_TRUE(whileStreamingAgain->possiblyOn);
  EXPECT_TRUE(scene.logged(kLog, "I Shared mic monitor parsed initial logs, now streaming..."));
}

}  // namespace
}  // namespace plenum
