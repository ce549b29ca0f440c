// The capture-log parser over a table of lines, and the observer's state,
// queries and stream restarts with a scripted log runner.
#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "plenum/screenshare/capture_log_observer.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using E = CaptureLogEvent;

constexpr char kReplaydWindow[] =
    "2024-05-01 10:00:00.1 Df replayd[412:1f2e] -[SLContentFilter initWithDesktopIndependentWindow:] self = "
    "0x7fa1, windowID = 0x1f";
constexpr char kReplaydDisplay[] =
    "2024-05-01 10:00:00.2 Df replayd[412:1f2e] -[SLContentFilter initWithDisplay:] self = 0x7fb2, displayID = "
    "0x2, shareAll = YES";
constexpr char kAppKitBegin[] =
    "2024-05-01 10:00:01.0 Df Google Chrome[501:9a] [com.apple.AppKit:WindowSharing] Begin sharing controller for "
    "window <NSWindow: 0x123> windowNumber=1f";
constexpr char kPowerdCreate[] =
    "2024-05-01 10:00:02.0 Df powerd[99:1] Process Google Chrome Helper.501 Created PreventUserIdleDisplaySleep "
    "\"Capturing\" age:00:00:00 id:4242";

TEST(CaptureLogParser, TurnsEachKindOfLineIntoItsEvent) {
  const std::pair<std::string, std::optional<E>> cases[] = {
      {kReplaydWindow, E{E::ReplaydWindowInit{"0x7fa1", "0x1f"}}},
      {kReplaydDisplay, E{E::ReplaydDisplayInit{"0x7fb2", "0x2", true}}},
      {"replayd initWithDisplay: self = 0x1, displayID = 0x2, shareAll = NO", E{E::ReplaydDisplayInit{"0x1", "0x2", false}}},
      {"replayd initWithDisplay: self = 0x1, displayID = 0x2, shareAll = yes", E{E::ReplaydDisplayInit{"0x1", "0x2", false}}},
      // Pattern 1 is tried first.
      {"initWithDesktopIndependentWindow initWithDisplay self = 0xa, windowID = 0xb, displayID = 0xc, shareAll = YES",
       E{E::ReplaydWindowInit{"0xa", "0xb"}}},
      {"replayd -[SLContentFilter dealloc] self = 0x7fa1", E{E::ReplaydDealloc{"0x7fa1"}}},
      {kAppKitBegin, E{E::AppKitBegin{501, "1f", "NSWindow"}}},
      {"x Safari[77:3] Cleaning up sharing controller for window windowNumber=2a", E{E::AppKitClean{77, "2a"}}},
      {kPowerdCreate, E{E::PowerdCreate{501, "4242", "Capturing"}}},
      {"powerd Process zoom.us.88 Released x \"Native desktop sharing\" y id:7",
       E{E::PowerdRelease{88, "7", "Native desktop sharing"}}},
      // No value: upper-case hexadecimal, another filter method, a window
      // description without a colon, another assertion name, fragments.
      {"initWithDesktopIndependentWindow self = 0x7FA1, windowID = 0x1f", std::nullopt},
      {"replayd -[SLContentFilter setExcludedWindows:] self = 0x1", std::nullopt},
      {"x App[5:1] Begin sharing controller for window <NSWindow> windowNumber=1", std::nullopt},
      {"powerd Process x.1 Created y \"Other\" id:3", std::nullopt},
      {"", std::nullopt},
      {"initWithDisplay self = 0x1, displayID = ", std::nullopt},
      {"x App[99999999999999999999:1] Cleaning up sharing controller windowNumber=1", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(CaptureLogParser::parse(line), expected) << line;
}

class CaptureLogObserverTest : public ::testing::Test {
 protected:
  std::shared_ptr<CaptureLogObserver> observer(CaptureLogObserver::LogRunner runner = nullptr, bool testMode = false) {
    return CaptureLogObserver::create(environment, std::move(runner), testMode);
  }
  void feed(CaptureLogObserver& observer, std::initializer_list<const char*> lines) {
    for (const char* line : lines) observer.ingest(*CaptureLogParser::parse(line));
  }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
};

constexpr char kObserver[] = "CaptureLogObserver";

TEST_F(CaptureLogObserverTest, AnswersWhichWindowsDisplaysAndTabsAreShared) {
  auto log = observer();
  feed(*log, {kReplaydWindow, kAppKitBegin});
  EXPECT_EQ(log->aliveWindowFilter(501, {}), 31u);
  EXPECT_EQ(log->aliveWindowFilter(501, {31}), std::nullopt);
  EXPECT_EQ(log->aliveSharedWindow(501, {}), std::nullopt);
  EXPECT_EQ(log->aliveSharedWindow(77, {}), 31u);
  EXPECT_EQ(scene.lines(kObserver).back(),
            "I aliveSharedWindow(excludingPid:77, excl=[]) \u2192 31 :: replayd[1]={win=0x1f} "
            "appkit[1]={pid=501/wNum=0x1f/cls=NSWindow} powerd[0]={}");

  // Classes that never count.
  for (const char* cls : {"NSLocalWindowSharingWindow", "NSThemeWidgetSharedWindowX"}) {
    auto other = observer();
    other->ingest(E{E::ReplaydWindowInit{"0x1", "0x1f"}});
    other->ingest(E{E::AppKitBegin{501, "1f", cls}});
    EXPECT_EQ(other->aliveWindowFilter(501, {}), std::nullopt) << cls;
  }

  // A share without a window filter counts once a partial display filter lives.
  auto partial = observer();
  partial->ingest(E{E::AppKitBegin{501, "2a", "NSWindow"}});
  EXPECT_EQ(partial->aliveWindowFilter(501, {}), std::nullopt);
  partial->ingest(E{E::ReplaydDisplayInit{"0x9", "0x2", false}});
  EXPECT_EQ(partial->aliveWindowFilter(501, {}), 42u);
  EXPECT_EQ(partial->aliveSharedDisplay(), std::nullopt);
  partial->ingest(E{E::ReplaydDisplayInit{"0x9", "0x2", true}});
  EXPECT_EQ(partial->aliveSharedDisplay(), 2u);

  // Two filters on one window, one released.
  log->ingest(E{E::ReplaydWindowInit{"0x7fa9", "0x1F"}});
  EXPECT_EQ(log->aliveWindowFilterCount(31), 2);
  log->ingest(E{E::ReplaydDealloc{"0x7fa1"}});
  EXPECT_EQ(log->aliveWindowFilterCount(31), 1);

  // Tab shares: only "Capturing" and "screen capture"; a release by id.
  log->ingest(E{E::PowerdCreate{501, "1", "Native desktop sharing"}});
  EXPECT_FALSE(log->tabShareActive(501, {}));
  feed(*log, {kPowerdCreate});
  EXPECT_TRUE(log->tabShareActive(501, {}));
  log->ingest(E{E::PowerdRelease{9999, "4242", "x"}});
  EXPECT_FALSE(log->tabShareActive(501, {}));

  // Removals of what is unknown change nothing and say nothing.
  const auto lines = scene.lines(kObserver).size();
  log->ingest(E{E::ReplaydDealloc{"0xdead"}});
  log->ingest(E{E::AppKitClean{1, "1"}});
  log->ingest(E{E::PowerdRelease{1, "77", "Capturing"}});
  EXPECT_EQ(scene.lines(kObserver).size(), lines);
}

TEST_F(CaptureLogObserverTest, StaysInertWithoutALogAndInTestMode) {
  auto log = observer();
  log->startIfNeeded();
  log->startIfNeeded();
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(scene.lines(kObserver),
            (std::vector<std::string>{"I startIfNeeded: no capture log on this desktop; observer inert",
                                      "I startIfNeeded: already started, skipping"}));
  auto test = observer(nullptr, true);
  test->startIfNeeded();
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(scene.logged(kObserver, "I TEST_MODE set; observer inert"));
  EXPECT_EQ(test->aliveSharedDisplay(), std::nullopt);
  EXPECT_FALSE(test->tabShareActive(1, {}));
}

TEST_F(CaptureLogObserverTest, BootstrapsThenStreamsAndDegradesAfterSixSilentExits) {
  int streams = 0;
  bool talk = false;
  auto runner = [&](const std::vector<std::string>& arguments, const std::function<void(std::string_view)>& output) {
    // Both runs ask the log tool for the capture messages only.
    EXPECT_EQ(arguments.end()[-2], "--predicate");
    EXPECT_EQ(arguments.back(), CaptureLogPredicate);
    if (arguments.front() == "show") {
      output(std::string(kReplaydWindow) + "\n\n" + kAppKitBegin + "\nnoise\n");
      return true;
    }
    ++streams;
    if (talk) output(std::string(kPowerdCreate) + "\n");
    return true;
  };
  auto log = observer(runner);
  log->startIfNeeded();
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(scene.logged(kObserver, "I Bootstrap ingestion complete (lines=3 events=2)"));
  EXPECT_EQ(log->aliveWindowFilter(501, {}), 31u);
  // Five silent exits restart a second later each; the sixth degrades.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_TRUE(scene.logged(kObserver, "I log stream exited; restarting (attempt " + std::to_string(attempt) + ")"));
    scene.scheduler.advance(1s);
  }
  EXPECT_EQ(streams, 6);
  EXPECT_TRUE(log->degraded());
  EXPECT_TRUE(scene.logged(kObserver, "E log stream exhausted restart budget; observer degraded"));
  scene.scheduler.advance(10s);
  EXPECT_EQ(streams, 6);
  EXPECT_EQ(log->aliveWindowFilter(501, {}), 31u);  // still answers

  // A stream that talks between exits is restarted without limit.
  talk = true;
  auto chatty = observer(runner);
  chatty->startIfNeeded();
  scene.scheduler.runUntilIdle();
  for (int i = 0; i < 8; ++i) scene.scheduler.advance(1s);
  EXPECT_FALSE(chatty->degraded());
  EXPECT_TRUE(chatty->tabShareActive(501, {}));
}

}  // namespace
}  // namespace plenum
