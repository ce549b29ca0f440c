// The tabs open in a browser: the newest session file of each recent
// profile, a second attempt after a pause on the executor, and what a file
// that cannot be read leaves.

#include <gtest/gtest.h>

#include <fstream>

#include "base/manual_scheduler.h"
#include "plenum/readers/chrome_session_snapshot.h"
#include "recorder_test_support.h"
#include "session_file_bytes.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {
namespace fs = std::filesystem;

using test::sessionWith;

std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

struct Home {
  qmtest::TempDir dir;
  base::ManualScheduler scheduler{std::chrono::time_point_cast<base::SystemTime::duration>(std::chrono::system_clock::now())};
  test::SimLog log;
  std::shared_ptr<LogContext> context = std::make_shared<LogContext>(log.sim.platform.systemLog, nullptr, scheduler);
  bool testMode = false;
  std::optional<DiagnosticLogState> diagnostic;

  fs::path write(const std::string& relative, const std::string& bytes, std::chrono::seconds age) {
    const auto path = dir.path() / ".config" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, std::chrono::file_clock::from_sys(scheduler.now() - age));
    return path;
  }

  ChromeSessionReader reader() {
    ReaderEnvironment env;
    env.home = dir.path();
    env.clock = &scheduler;
    env.logContext = context;
    env.isTestMode = [this] { return testMode; };
    env.diagnosticState = [this] { return diagnostic; };
    return ChromeSessionReader(env, std::shared_ptr<base::Executor>(&scheduler, [](base::Executor*) {}));
  }

  std::optional<ChromeSessionSnapshot> snapshot(const std::string& browser) {
    std::optional<ChromeSessionSnapshot> result;
    reader().getOpenChromeTabSnapshot(browser, [&](ChromeSessionSnapshot s) { result = std::move(s); });
    scheduler.runUntilIdle();
    return result;
  }
};

using std::chrono::hours;
using std::chrono::seconds;

TEST(ChromeSessionSnapshot, ReadsTheNewestRecentFileOfEachProfile) {
  Home home;
  home.write("chromium/Default/Sessions/Session_1", sessionWith(1, {"https://old.example/"}), hours(2));
  const auto newest = home.write("chromium/Default/Sessions/Session_2", sessionWith(1, {"https://a.example/", ""}), hours(1));
  home.write("chromium/Default/Sessions/Tabs_3", sessionWith(1, {"https://tabs.example/"}), seconds(10));
  const auto second = home.write("chromium/Profile 1/Sessions/Session_9",
                                 sessionWith(2, {"https://b.example/", "https://b.example/"}), seconds(30));
  home.write("chromium/Profile 2/Sessions/Session_5", sessionWith(3, {"https://stale.example/"}), seconds(43200));
  home.write("chromium/Profile 3/Sessions/Session_5", sessionWith(4, {"https://closed.example/"}, true), seconds(5));
  home.write("chromium/.hidden/Sessions/Session_5", sessionWith(5, {"https://hidden.example/"}), seconds(5));
  home.write("chromium/Profile 4/Sessions", "a plain file", seconds(5));
  home.write("chromium/Profile 5/Session_7", sessionWith(6, {"https://nosessions.example/"}), seconds(5));

  const auto snapshot = home.snapshot("chromium");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->readFailed);
  ASSERT_EQ(snapshot->files.size(), 3u);  // oldest first
  EXPECT_EQ(snapshot->files[0].path, newest.string());
  EXPECT_EQ(snapshot->files[1].path, second.string());
  EXPECT_TRUE(snapshot->files[2].urls.empty());  // a closed window gives no URLs
  EXPECT_EQ(snapshot->urls(), (std::vector<std::string>{"https://a.example/", "", "https://b.example/", "https://b.example/"}));
  EXPECT_TRUE(home.log.messages().empty());

  // One second inside the 12 hours is enough.
  home.write("chromium/Profile 2/Sessions/Session_5", sessionWith(3, {"https://fresh.example/"}), seconds(43199));
  EXPECT_EQ(home.snapshot("chromium")->files.size(), 4u);
  EXPECT_TRUE(home.snapshot("nothing-installed")->files.empty());
}

TEST(ChromeSessionSnapshot, AnUnreadableFileIsRetriedOnceAndDropsNothingElse) {
  Home home;
  home.write("chromium/Default/Sessions/Session_1", sessionWith(1, {"https://good.example/"}), seconds(20));
  const auto bad = home.write("chromium/Profile 1/Sessions/Session_1", "SNSS" + u32(2), seconds(10));
  std::optional<ChromeSessionSnapshot> result;
  home.reader().getOpenChromeTabSnapshot("chromium", [&](ChromeSessionSnapshot s) { result = std::move(s); });
  home.scheduler.runUntilIdle();
  EXPECT_FALSE(result.has_value());  // waiting for the second attempt
  // The browser rewrites the file during the pause: the second attempt reads it.
  home.write("chromium/Profile 1/Sessions/Session_1", sessionWith(2, {"https://fixed.example/"}), seconds(9));
  home.scheduler.advance(seconds(1));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->readFailed);
  EXPECT_EQ(result->urls(), (std::vector<std::string>{"https://good.example/", "https://fixed.example/"}));

  // Still unreadable in the second attempt: the good file stays, the look is
  // marked failed, and three lines tell it.
  home.write("chromium/Profile 1/Sessions/Session_1", "SNSS" + u32(2), seconds(5));
  result.reset();
  home.reader().getOpenChromeTabSnapshot("chromium", [&](ChromeSessionSnapshot s) { result = std::move(s); });
  home.scheduler.runUntilIdle();
  home.scheduler.advance(seconds(1));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->readFailed);
  EXPECT_EQ(result->urls(), (std::vector<std::string>{"https://good.example/"}));
  const auto lines = home.log.messages();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "Unknown error while parsing Chrome session file: Unsupported version 2");
  EXPECT_EQ(lines[3], "Retrying in 1 seconds... Attempt 1 of 2");
  EXPECT_EQ(lines[4], lines[2]);
  (void)bad;
}

TEST(ChromeSessionSnapshot, AFileStillBeingWrittenKeepsItsCompleteCommands) {
  Home home;
  const std::string whole = sessionWith(1, {"https://kept.example/", "https://torn.example/"});
  home.write("chromium/Default/Sessions/Session_1", whole.substr(0, whole.size() - 5), seconds(3));
  const auto snapshot = home.snapshot("chromium");
  EXPECT_FALSE(snapshot->readFailed);
  EXPECT_EQ(snapshot->urls(), (std::vector<std::string>{"https://kept.example/", ""}));
  EXPECT_TRUE(home.log.messages().empty());
}

TEST(ChromeSessionSnapshot, TestModeReportsTheHarnessTabsAndReadsNothing) {
  Home home;
  home.write("chromium/Default/Sessions/Session_1", sessionWith(1, {"https://disk.example/"}), seconds(3));
  home.testMode = true;
  home.diagnostic = DiagnosticLogState{std::vector<std::string>{"https://meet.google.com/abc-defg-hij"}, {}, {}};
  auto snapshot = home.snapshot("chromium");
  EXPECT_EQ(snapshot->filePaths(), (std::set<std::string>{"TEST_MODE"}));
  EXPECT_EQ(snapshot->urls(), (std::vector<std::string>{"https://meet.google.com/abc-defg-hij"}));
  home.diagnostic.reset();
  snapshot = home.snapshot("chromium");
  EXPECT_TRUE(snapshot->urls().empty());
  EXPECT_EQ(snapshot->files.size(), 1u);
}

TEST(ChromeSessionSnapshot, ReadsARealBrowsersSessionFile) {
  Home home;
  std::ifstream in("../formats/tests/fixtures/chromium/Session_fixture", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  home.write("google-chrome/Default/Sessions/Session_13400000000000000", bytes, seconds(60));
  const auto urls = home.snapshot("google-chrome")->urls();
  ASSERT_EQ(urls.size(), 4u);  // the closed tab is left out
  EXPECT_EQ(urls[0], "about:blank");
  EXPECT_TRUE(urls[2].ends_with("/titled.html"));
}

}  // namespace
}  // namespace plenum
