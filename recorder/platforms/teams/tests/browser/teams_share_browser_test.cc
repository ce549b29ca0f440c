// What a Teams web meeting's recorder sees of the local user's share in
// Debian's Chromium over AT-SPI: a screen picked in the browser's own share
// picker is captured as that display (the displays from RandR), and a tab
// shared with the browser's tab-sharing bar makes the browser window the
// source.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "platform/accessibility.h"
#include "platform/native/native_platform.h"
#include "platform/screen_capture.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/telemetry_logger.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "plenum/teams/teams_local_share.h"
#include "plenum/teams/teams_scraper.h"
#include "native_toolkit.h"
#include "recorded_share_capture.h"
#include "testing/chromium_browser.h"
#include "testing/desktop_session.h"
#include "testing/listed_processes.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using S = UiElementSelector;

constexpr const char* kTitle = "Teams share test";
// The page asks to share at a press of its button: the screen (the picker
// opens on its screen pane), or with "#tab" its own tab.
constexpr const char* kPage = R"page(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Teams share test</title></head>
<body><button id="present" onclick="navigator.mediaDevices.getDisplayMedia({video: {displaySurface:
  location.hash == '#tab' ? 'browser' : 'monitor'}, preferCurrentTab: location.hash == '#tab'}).then(() => document.title = 'Presenting',
  e => document.title = 'Refused ' + e.name)">Present</button></body></html>)page";

// Keeps the product's log lines ("<category>: <message>").
class KeptLines final : public TelemetryLogger {
 public:
  void log(TelemetryLevel, std::string_view message, const LogAttributes& attributes) override {
    auto category = attributes.find("category");
    std::lock_guard lock(mutex_);
    lines_.push_back((category == attributes.end() ? std::string() : category->second) + ": " + std::string(message));
  }
  void addTag(const std::string&, const std::string&) override {}
  std::string text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The accessibility toolkit over the real desktop, for the browser only.
struct RealDesktop {
  explicit RealDesktop(int browserPid) {
    processes->add(browserPid, "chromium");
    log->installTelemetryLogger(lines);
    toolkit = test::nativeToolkit(platform, processes);
    capture.logContext = log;
    capture.screen = platform.screenCapture;
    capture.processes = processes;
  }
  ~RealDesktop() { toolkit->shutdown(); }

  std::shared_ptr<AXUIWrapper> find(int pid, const S& selector, int depth = 40) {
    std::shared_ptr<AXUIWrapper> found;
    qmtest::waitUntil(qmtest::kStepLimit, [&] {
      found = toolkit->scraping().findElement(application(pid), "teams share test", selector, depth);
      return found != nullptr;
    });
    return found;
  }
  std::shared_ptr<AXUIWrapper> application(int pid) {
    return toolkit->wrap(platform.accessibility->application(pid));
  }
  TeamsLocalShare share(std::shared_ptr<DesktopMediaPickerObserver> picker) {
    auto scraper = std::make_shared<TeamsScraper>(toolkit, [](const std::string&, const std::string&) {
      return std::int64_t{0};
    });
    return TeamsLocalShare({scraper, std::move(picker), nullptr, platform.screenCapture, {}},
                           PlenumLogger(log, std::string(kPlenumSubsystem), "TeamsMeetingRecorder"));
  }
  std::uint32_t onlyDisplay() {
    auto content = platform.screenCapture->shareableContent();
    EXPECT_TRUE(content.ok());
    EXPECT_EQ(content->displays.size(), 1u);
    return content->displays.empty() ? 0 : content->displays.front().id;
  }

  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  std::shared_ptr<qmtest::ListedProcesses> processes = std::make_shared<qmtest::ListedProcesses>();
  std::shared_ptr<LogContext> log = std::make_shared<LogContext>(platform.systemLog, nullptr);
  std::shared_ptr<KeptLines> lines = std::make_shared<KeptLines>();
  std::shared_ptr<AxToolkit> toolkit;
  CaptureEnvironment capture;
};

// A screen picked in the picker.
void pickTheScreen(const qmtest::DesktopSession& session, const qmtest::TempDir& dir,
                   const std::filesystem::path& page) {
  qmtest::ChromiumBrowser chromium(session, {.userDataDir = dir / "picker", .url = "file://" + page.string()});
  ASSERT_GT(chromium.pid(), 0);
  RealDesktop desktop(chromium.pid());
  auto present = desktop.find(chromium.pid(), S::all({S::eq("AXRole", "AXButton"), S::eq("AXTitle", "Present")}));
  ASSERT_TRUE(present) << "the page's button never showed";
  auto picker = std::make_shared<DesktopMediaPickerObserver>(desktop.toolkit, desktop.capture, chromium.pid());
  ASSERT_TRUE(picker->start());
  ASSERT_TRUE(present->performAction("AXPress"));
  auto row = desktop.find(chromium.pid(), S::all({S::inArray("AXDOMClassList", "DesktopMediaSourceView"),
                                                  S::eq("AXTitle", "Entire screen")}));
  ASSERT_TRUE(row);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    row->setAttribute("AXFocused", platform::AXValue(true));
    auto selection = picker->latestSelection();
    return selection && selection->kind == DesktopMediaPickerObserver::SourceKind::screen;
  })) << "the picker observer saw no screen picked:\n" << desktop.lines->text();
  EXPECT_EQ(picker->latestSelection()->desc, "Entire screen");

  auto share = desktop.share(picker);
  test::RecordedCapture capture;
  share.sync({desktop.application(chromium.pid()), {}, true, false}, &capture);
  EXPECT_EQ(capture.calls, (std::vector<std::string>{"display " + std::to_string(desktop.onlyDisplay())}));
  EXPECT_TRUE(share.sharingLocally());
}

// The page's own tab shared.
void shareTheTab(const qmtest::DesktopSession& session, const qmtest::TempDir& dir,
                 const std::filesystem::path& page) {
  qmtest::ChromiumBrowser chromium(
      session, {.userDataDir = dir / "tab",
                .url = "file://" + page.string() + "#tab",
                .extraArguments = {std::string("--auto-select-tab-capture-source-by-title=") + kTitle}});
  ASSERT_GT(chromium.pid(), 0);
  RealDesktop desktop(chromium.pid());
  auto present = desktop.find(chromium.pid(), S::all({S::eq("AXRole", "AXButton"), S::eq("AXTitle", "Present")}));
  ASSERT_TRUE(present);
  auto share = desktop.share(nullptr);
  test::RecordedCapture capture;
  share.sync({desktop.application(chromium.pid()), {}, true, false}, &capture);
  EXPECT_EQ(capture.calls, (std::vector<std::string>{"end"}));  // nobody presents yet

  ASSERT_TRUE(present->performAction("AXPress"));
  auto window =
      desktop.find(chromium.pid(), S::all({S::eq("AXRole", "AXWindow"), S::contains("AXTitle", "Presenting")}), 2);
  ASSERT_TRUE(window) << "the tab was not shared";
  ASSERT_TRUE(window->getCGWindowId());
  capture.calls.clear();
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    share.sync({desktop.application(chromium.pid()), {}, true, false}, &capture);
    return !capture.calls.empty() && capture.calls.back() != "end";
  })) << "the tab-sharing bar was never found";
  EXPECT_EQ(capture.calls.back(), "window " + std::to_string(*window->getCGWindowId()));
}

// One desktop session for both: the accessibility bus is joined once per
// process.
TEST(TeamsShareInChromium, ThePickersScreenAndTheTabSharingBar) {
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::TempDir dir;
  const auto page = dir.write("call.html", kPage);
  {
    SCOPED_TRACE("a screen picked in the browser's picker is captured as its display");
    pickTheScreen(session, dir, page);
  }
  {
    SCOPED_TRACE("a shared tab's bar makes the browser window the source");
    shareTheTab(session, dir, page);
  }
}

}  // namespace
}  // namespace plenum
