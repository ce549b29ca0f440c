#include "plenum/meet/google_meet_local_share.h"

#include <algorithm>
#include <cmath>

#include "base/text_numbers.h"
#include "platform/accessibility.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/element_list_text.h"
#include "plenum/capture/capture_window.h"
#include "plenum/meet/google_meet_scraper.h"
#include "plenum/meet/google_meet_top_level_scraper.h"
#include "plenum/screenshare/capture_log_observer.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "plenum/utils/format.h"
#include "plenum/utils/list_text.h"

namespace plenum {
namespace {

using SourceKind = DesktopMediaPickerObserver::SourceKind;
using Selection = DesktopMediaPickerObserver::Selection;
using Element = GoogleMeetLocalShare::Element;
using Elements = GoogleMeetLocalShare::Elements;

class ScraperScrapes final : public GoogleMeetLocalShare::Scrapes {
 public:
  ScraperScrapes(std::shared_ptr<AxToolkit> toolkit, std::shared_ptr<GoogleMeetScraper> scraper)
      : toolkit_(std::move(toolkit)), scraper_(std::move(scraper)) {}

  bool isScreensharingLocally(const GoogleMeetWindow& window) override {
    return scraper_->scrapeIsScreensharingLocally(window);
  }
  Element rawRemoteScreenShare(const GoogleMeetWindow& window) override {
    return scraper_->scrapeRawRemoteScreenShare(window);
  }
  std::pair<bool, Elements> screensharedTabWindows(const Element& app) override {
    return GoogleMeetTopLevelScraper::discoverScreensharedTabWindows(toolkit_->scraping(), app);
  }
  std::optional<platform::AXRect> screensharedTabContentRect(const Element& window) override {
    return GoogleMeetTopLevelScraper::screensharedTabContentRect(toolkit_->scraping(), window);
  }
  Elements screenSharedWindows() override { return toolkit_->scraping().discoverScreenSharedWindows(); }
  Element application(int pid) override { return toolkit_->wrap(toolkit_->services().accessibility->application(pid)); }

 private:
  const std::shared_ptr<AxToolkit> toolkit_;
  const std::shared_ptr<GoogleMeetScraper> scraper_;
};

std::string describe(const platform::AXRect& rect) {
  return formatCGRect({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

bool matches(const std::optional<std::string>& value, const char* expected) { return value && *value == expected; }

// A window picked in the browser's picker, with its window, of process `pid`.
std::optional<std::uint32_t> pickedWindowOf(const std::optional<Selection>& selection, int pid) {
  if (!selection || selection->kind != SourceKind::window || !selection->windowId || !selection->windowPid ||
      *selection->windowPid != pid) {
    return std::nullopt;
  }
  return selection->windowId;
}

std::optional<double> aspectRatio(double width, double height) {
  if (!(height != 0) || !std::isfinite(width / height)) return std::nullopt;
  return width / height;
}

ScreenShareFrame windowTarget(const GoogleMeetLocalShare::Element& window) {
  return {ScreenShareFrame::Window{captureWindowOf(window->element())}};
}

}  // namespace

std::shared_ptr<GoogleMeetLocalShare::Scrapes> GoogleMeetLocalShare::scrapesOf(
    std::shared_ptr<AxToolkit> toolkit, std::shared_ptr<GoogleMeetScraper> scraper) {
  return std::make_shared<ScraperScrapes>(std::move(toolkit), std::move(scraper));
}

GoogleMeetLocalShare::GoogleMeetLocalShare(Services services, PlenumLogger logger)
    : services_(std::move(services)), logger_(std::move(logger)) {}

void GoogleMeetLocalShare::syncLocalScreenShare(const Tick& tick) {
  if (tick.audioOnly) {
    logger_.localDebug("Skipping local screen share sync because system audio capture is enabled");
    return;
  }
  auto& scrapes = *services_.scrapes;
  const GoogleMeetWindow* presenting = nullptr;
  for (const auto& window : tick.windows) {
    if (scrapes.isScreensharingLocally(window)) {
      presenting = &window;
      break;
    }
  }
  if (!presenting && !(tick.pid != 0 && services_.captureLog && services_.captureLog->tabShareActive(tick.pid, {}))) {
    notSharing();
    return;
  }
  const Element app = tick.app ? tick.app : scrapes.application(tick.pid);
  if (services_.testState) {
    syncFromTestState();
    return;
  }

  std::optional<Selection> selection;
  if (services_.picker) selection = services_.picker->latestSelection();
  if (tick.pid != 0) {
    if (auto picked = pickedWindowOf(selection, tick.pid)) {
      logger_.info("Picker window selection authoritative; capturing windowId=" + std::to_string(*picked) +
                   " (host pid=" + std::to_string(tick.pid) + ")");
      start({ScreenShareFrame::WindowId{*picked}});
      return;
    }
  }

  auto [tabBarSeen, tabWindows] = scrapes.screensharedTabWindows(app);
  Elements shared = scrapes.screenSharedWindows();
  shared.insert(shared.end(), tabWindows.begin(), tabWindows.end());
  if (shared.empty() && tabBarSeen) {
    sharingLocally_ = false;
    stopCapture();
    return;
  }
  const bool pickerDialog =
      !shared.empty() && shared.front() && matches(shared.front()->title(), "Window") &&
      matches(shared.front()->roleDesc(), "dialog");

  if (shared.empty() && selection && selection->kind == SourceKind::screen) {
    std::optional<std::uint32_t> display;
    if (selection->desc) display = displayFromPickerDescription(*selection->desc);
    if (!display && presenting) display = fullScreenShareDisplay(*presenting);
    const std::string desc = selection->desc.value_or("nil");
    if (!display) {
      logger_.error("Screen picker selected (desc=" + desc + ") but could not resolve a display id");
      return;
    }
    logger_.info("Screen picker selection (desc=" + desc + ") \xe2\x86\x92 capturing display " +
                 std::to_string(*display));
    start({ScreenShareFrame::Screen{*display}});
    return;
  }

  if (shared.empty() && syncFromCaptureLog(tick, tabBarSeen)) return;

  ScreenShareFrame target;
  if (shared.empty() || pickerDialog) {
    if (firstRun_) logger_.info("DIAGNOSTIC - FIRST RUN: Screen share is on the entire screen.");
    if (!presenting) {
      logger_.info("Screen share sync: no shared window discovered and no Meet window to resolve a display; skipping");
      return;
    }
    const auto display = fullScreenShareDisplay(*presenting);
    firstRun_ = false;
    if (!display) {
      logger_.error("Failed to get screen share display id ");
      return;
    }
    target = {ScreenShareFrame::Screen{*display}};
  } else {
    const Element& sharedWindow = shared.front();
    logger_.info("Found " + std::to_string(shared.size()) +
                 " local screen shared windows: " + describeElements(shared));
    target = windowTarget(sharedWindow);
    if (const auto id = sharedWindow->getCGWindowId()) {
      const bool isSharedTab = std::any_of(tabWindows.begin(), tabWindows.end(), [&](const Element& tab) {
        return tab && tab->getCGWindowId() == id;
      });
      if (isSharedTab) {
        if (auto rect = scrapes.screensharedTabContentRect(sharedWindow)) {
          logger_.info("Tab share detected; cropping window capture to content rect " + describe(*rect));
          target = {ScreenShareFrame::CroppedWindow{captureWindowOf(sharedWindow->element()),
                                                    {rect->origin.x, rect->origin.y, rect->size.width,
                                                     rect->size.height}}};
        }
      }
    }
  }
  start(target);
}

bool GoogleMeetLocalShare::syncFromTestState() {
  const auto state = services_.testState();
  const ScreenShareFrame testFrame{ScreenShareFrame::Frame{kTestFrame, {}}};
  sharingLocally_ = false;
  if (state && state->screenShareActive.value_or(false)) start(testFrame);
  sharingRemotely_ = state && state->remoteScreenShareActive.value_or(false);
  if (sharingRemotely_ && services_.startCapture) services_.startCapture(testFrame);
  if (!sharingLocally_ && !sharingRemotely_) stopCapture();
  return true;
}

bool GoogleMeetLocalShare::syncFromCaptureLog(const Tick& tick, bool tabBarSeen) {
  auto& log = services_.captureLog;
  if (!log) return false;
  if (tick.windows.empty()) {
    logger_.info("syncLocalScreenShare: AX returned empty AND no host pid; cannot consult OS observer");
    return false;
  }
  const auto& first = tick.windows.front().window;
  const int host = first ? first->pid() : 0;
  std::set<std::uint32_t> own;
  for (const auto& window : tick.windows) {
    if (auto id = window.window ? window.window->getCGWindowId() : std::nullopt) own.insert(*id);
  }
  const std::string hostText = std::to_string(host);
  logger_.info("syncLocalScreenShare: AX returned empty (tabSharingHappening=" +
               std::string(tabBarSeen ? "true" : "false") + "); consulting OS observer for hostPid=" + hostText +
               " selfCapturedWindowIds=" + numberListText(own) + " app=" + tick.applicationTitle);
  if (log->tabShareActive(host, own)) {
    std::optional<Selection> selection;
    if (services_.picker) selection = services_.picker->latestSelection();
    if (selection && selection->kind == SourceKind::window) {
      logger_.info("syncLocalScreenShare: Considering shared window via media picker observer, ls = " +
                   selection->text());
      if (auto picked = pickedWindowOf(selection, host)) {
        logger_.info("OS-log fallback: capturing windowId=" + std::to_string(*picked) + " (host pid=" + hostText + ")");
        start({ScreenShareFrame::WindowId{*picked}});
        return true;
      }
    }
    logger_.info("OS-log fallback: tab share active for pid=" + hostText +
                 ", but the shared tab cannot be located on this desktop");
    return true;
  }
  auto id = log->aliveSharedWindow(host, own);
  if (!id) id = log->aliveWindowFilter(host, own);
  if (id) {
    logger_.info("OS-log fallback: capturing windowId=" + std::to_string(*id) + " (host pid=" + hostText + ")");
    start({ScreenShareFrame::WindowId{*id}});
    return true;
  }
  logger_.info("OS-log fallback: no signals matched for hostPid=" + hostText);
  return false;
}

void GoogleMeetLocalShare::syncCoreScreenShareState(bool audioOnly) const {
  if (audioOnly || !services_.reportShare) return;
  services_.reportShare(sharingLocally_ || sharingRemotely_);
}

void GoogleMeetLocalShare::start(const ScreenShareFrame& target) {
  if (services_.startCapture) services_.startCapture(target);
  sharingLocally_ = true;
}

void GoogleMeetLocalShare::stopCapture() {
  if (services_.endCapture) services_.endCapture(true);
}

void GoogleMeetLocalShare::notSharing() {
  sharingLocally_ = false;
  stopCapture();
}

std::optional<std::vector<platform::ShareableDisplay>> GoogleMeetLocalShare::displays() {
  if (!services_.screens) {
    logger_.error("Failed to get display count: no screen capture");
    return std::nullopt;
  }
  auto content = services_.screens->shareableContent();
  if (!content.ok()) {
    logger_.error("Failed to get display count: " + content.error().message);
    return std::nullopt;
  }
  return std::move(content->displays);
}

std::optional<std::uint32_t> GoogleMeetLocalShare::fullScreenShareDisplay(const GoogleMeetWindow& window) {
  const auto all = displays();
  if (!all) return std::nullopt;
  if (all->empty()) {
    logger_.error("No displays found - this should never happen, as it means the user has no displays");
    return std::nullopt;
  }
  if (all->size() == 1) return all->front().id;
  const auto presentation = services_.scrapes->rawRemoteScreenShare(window);
  if (!presentation) {
    logger_.error("Failed to get remote screen share");
    return std::nullopt;
  }
  if (const auto frame = presentation->frame()) {
    if (const auto ratio = aspectRatio(frame->size.width, frame->size.height)) {
      if (auto display = displayMatchingAspectRatio(*all, *ratio)) return display;
    }
  }
  if (firstRun_) logger_.info("DIAGNOSTIC - FIRST RUN: Cannot determine Screen ID from aspect ratio.");
  return std::nullopt;
}

std::optional<std::uint32_t> GoogleMeetLocalShare::displayFromPickerDescription(const std::string& description) {
  const auto all = displays();
  if (!all) return std::nullopt;
  if (const auto n = base::text::firstNumber(description);
      n && *n >= 1 && static_cast<std::uint64_t>(*n) <= all->size()) {
    return (*all)[static_cast<std::size_t>(*n - 1)].id;
  }
  if (all->size() == 1) return all->front().id;
  return std::nullopt;
}

std::optional<std::uint32_t> GoogleMeetLocalShare::displayMatchingAspectRatio(
    const std::vector<platform::ShareableDisplay>& displays, double ratio) {
  std::vector<std::pair<std::uint32_t, double>> distances;
  for (const auto& display : displays) {
    if (auto q = aspectRatio(display.frame.width, display.frame.height)) {
      distances.emplace_back(display.id, std::abs(ratio - *q));
    }
  }
  std::stable_sort(distances.begin(), distances.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  if (distances.empty()) return std::nullopt;
  if (distances.size() == 1) return distances.front().first;
  if (distances[1].second - distances[0].second > kAspectRatioMargin) return distances.front().first;
  return std::nullopt;
}

}  // namespace plenum
