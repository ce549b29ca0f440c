#include "plenum/zoom/zoom_screen_share_tracker.h"

#include <algorithm>

#include "base/text.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_tab_sharing_bar.h"
#include "plenum/accessibility/text_attribute.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/capture/capture_window.h"
#include "plenum/screenshare/capture_log_observer.h"
#include "plenum/utils/format.h"
#include "plenum/utils/list_text.h"

namespace plenum {

namespace {

using Selector = UiElementSelector;

constexpr std::string_view kStatusBarTitle = "zoom share statusbar window";

std::optional<platform::ScreenRect> screenRectOf(const std::shared_ptr<AXUIWrapper>& element) {
  auto frame = element ? element->frame() : std::nullopt;
  if (!frame) return std::nullopt;
  return platform::ScreenRect{frame->origin.x, frame->origin.y, frame->size.width, frame->size.height};
}

bool containsCentreOf(const platform::ScreenRect& display, const platform::ScreenRect& window) {
  const double x = window.x + window.width / 2, y = window.y + window.height / 2;
  return x >= display.x && x < display.x + display.width && y >= display.y && y < display.y + display.height;
}

CaptureWindowPtr windowOf(const std::shared_ptr<AXUIWrapper>& element) { return captureWindowOf(element->element()); }

// One target (built in place: GCC 12 misreads braced variant temporaries).
template <class Target>
ScreenShareFrame target(Target value) {
  ScreenShareFrame frame;
  frame.target.emplace<Target>(std::move(value));
  return frame;
}

std::string describe(const std::vector<std::shared_ptr<AXUIWrapper>>& windows) {
  return listText(windows,
                  [](const std::shared_ptr<AXUIWrapper>& window) { return window->title().value_or("unknown"); });
}

}  // namespace

std::string_view toString(ScreenShareInitiationMode mode) {
  switch (mode) {
    case ScreenShareInitiationMode::none: return "none";
    case ScreenShareInitiationMode::local: return "local";
    case ScreenShareInitiationMode::remoteStandard: return "remoteStandard";
    case ScreenShareInitiationMode::remoteMultiWindow: return "remoteMultiWindow";
  }
  return "none";
}

ZoomScreenShareTracker::ZoomScreenShareTracker(Services services, PlenumLogger logger, bool audioOnly)
    : services_(std::move(services)), logger_(std::move(logger)), audioOnly_(audioOnly) {}

void ZoomScreenShareTracker::updateRemoteShare(bool sharingRemotely, std::shared_ptr<AXUIWrapper> dedicatedWindow) {
  remote_ = sharingRemotely;
  dedicatedWindow_ = std::move(dedicatedWindow);
  logScreenShareInitiationModeChange();
}

void ZoomScreenShareTracker::syncLocalScreenShare(const std::shared_ptr<AXUIWrapper>& app) {
  if (!app) return;
  if (audioOnly_) {
    logger_.localDebug("Skipping local screen share sync because system audio capture is enabled");
    return;
  }
  if (services_.testState) {
    syncFromTestState();
    return;
  }
  auto& scraping = services_.toolkit->scraping();
  auto statusBar = scraping.findElement(app, "ZoomMeetingRecorder - syncLocalScreenShare - zoom share statusbar window",
                                        Selector::eq("AXTitle", std::string(kStatusBarTitle)),
                                        UiScrapingService::DEFAULT_TRAVERSAL_DEPTH);
  local_ = statusBar != nullptr;

  std::vector<ScreenShareFrame> targets;
  const auto tab = chromeTabShareState();
  if (tab.visibleIn) {
    local_ = true;
    auto rect = webContentRect(tab.visibleIn);
    if (rect) {
      targets.push_back(target(ScreenShareFrame::CroppedWindow{windowOf(tab.visibleIn), *rect}));
    } else {
      targets.push_back(target(ScreenShareFrame::Window{windowOf(tab.visibleIn)}));
    }
  } else if (tab.active) {
    local_ = false;
  } else if (local_) {
    collectSharedContent(app, screenRectOf(statusBar), targets);
  }

  if (services_.startCapture && services_.endCapture) {
    if (!targets.empty()) {
      services_.startCapture(targets.front());
    } else if (dedicatedWindow_ && !local_ && remote_) {
      services_.startCapture(target(ScreenShareFrame::Window{windowOf(dedicatedWindow_)}));
    } else {
      services_.endCapture(true);
    }
  }
  logScreenShareInitiationModeChange();
}

void ZoomScreenShareTracker::syncFromTestState() {
  const auto state = services_.testState();
  const bool canCapture = services_.startCapture && services_.endCapture;
  const ScreenShareFrame testFrame = target(ScreenShareFrame::Frame{kTestFrame, {}});
  local_ = state && state->screenShareActive.value_or(false);
  remote_ = state && state->remoteScreenShareActive.value_or(false);
  if (canCapture && local_) services_.startCapture(testFrame);
  if (canCapture && remote_) services_.startCapture(testFrame);
  logScreenShareInitiationModeChange();
  if (canCapture && !local_ && !remote_) services_.endCapture(true);
}

void ZoomScreenShareTracker::collectSharedContent(const std::shared_ptr<AXUIWrapper>& app,
                                                  const std::optional<platform::ScreenRect>& statusBar,
                                                  std::vector<ScreenShareFrame>& targets) {
  auto& scraping = services_.toolkit->scraping();
  auto shared = scraping.discoverScreenSharedWindows(std::vector<std::string>{"zoom"});
  if (!shared.empty()) {
    logger_.info("Found " + std::to_string(shared.size()) + " screen shared windows: " + describe(shared));
    for (const auto& window : shared) targets.push_back(target(ScreenShareFrame::Window{windowOf(window)}));
  }
  if (targets.empty() && services_.captureLog) {
    std::set<std::uint32_t> excluded;
    if (auto id = app->getCGWindowId()) excluded.insert(*id);
    if (auto id = services_.captureLog->aliveSharedWindow(app->pid(), excluded)) {
      logger_.info("OS-log fallback: capturing windowId=" + std::to_string(*id) + " (Zoom pid=" +
                   std::to_string(app->pid()) + ")");
      targets.push_back(target(ScreenShareFrame::WindowId{*id}));
    }
  }
  auto annotations = scraping.findElements(app, "ZoomMeetingRecorder - syncLocalScreenShare - annotation windows",
                                           Selector::eq("AXTitle", "Annotation - Zoom"), 2);
  if (annotations.empty()) {
    if (auto display = findSharedDisplay(targets.empty(), statusBar)) {
      logger_.warn("Capturing entire display because no annotation found: " + std::to_string(*display));
      targets.push_back(target(ScreenShareFrame::Screen{*display}));
    }
    return;
  }
  if (!targets.empty()) return;
  auto zoomWindows = scraping.findElements(app, "ZoomMeetingRecorder - syncLocalScreenShare - zoom windows to exclude",
                                           Selector::eq("AXRole", "AXWindow"), 2);
  for (const auto& annotation : annotations) {
    auto frame = screenRectOf(annotation);
    if (!frame) continue;
    const auto annotationId = annotation->getCGWindowId();
    std::vector<std::pair<std::uint32_t, CaptureWindowPtr>> excluded;
    for (const auto& window : zoomWindows) {
      auto id = window->getCGWindowId();
      if (id && id != annotationId) excluded.emplace_back(*id, windowOf(window));
    }
    std::stable_sort(excluded.begin(), excluded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ScreenShareFrame::Frame region{*frame, {}};
    for (auto& [id, window] : excluded) region.excludedWindows.push_back(std::move(window));
    targets.push_back(target(std::move(region)));
  }
}

namespace {

// Whether the tab-sharing bar's statement names the web client's host.
bool namesHost(AXUIWrapper& status, std::string_view host) {
  std::vector<std::shared_ptr<AXUIWrapper>> texts{status.shared_from_this()};
  for (const auto& child : status.children().value_or(AXUIWrapper::Children{})) {
    if (child) texts.push_back(child);
  }
  const std::string wanted = base::text::toLower(host);
  for (const auto& element : texts) {
    for (const char* attribute : {"AXTitle", "AXDescription", "AXValue"}) {
      const auto text = textAttribute(*element, attribute);
      if (text && base::text::toLower(*text).find(wanted) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

ZoomScreenShareTracker::TabShare ZoomScreenShareTracker::chromeTabShareState() {
  // The evidence is the browser's own tab-sharing bar: the browser shows
  // it on every tab while one is shared, and on the shared tab it only
  // states the share (the others offer "Share this tab instead").
  tabShareSeen_ = false;
  const auto pid = services_.browserPid ? services_.browserPid() : std::nullopt;
  if (!pid) return {};
  auto& scraping = services_.toolkit->scraping();
  bool sawBanner = false;
  for (const auto& window : scraping.findElements(*pid, "ZoomMeetingRecorder - chromeTabShareState - chrome windows",
                                                  Selector::eq("AXRole", "AXWindow"), 2)) {
    auto bar = ChromiumTabSharingBar::find(scraping, window, "ZoomMeetingRecorder - chromeTabShareState - ");
    if (!bar || !namesHost(*bar, kWebClientHost)) continue;
    sawBanner = true;
    if (ChromiumTabSharingBar::entriesOf(*bar) == 1) {
      logger_.info("Detected Zoom browser tab-share (shared tab visible) in Chrome window " +
                   window->title().value_or("unknown"));
      tabShareSeen_ = true;
      return {true, window};
    }
  }
  if (!sawBanner) return {};
  tabShareSeen_ = true;
  logger_.info("Zoom browser tab-share active but shared tab not visible; tearing down capture");
  return {true, nullptr};
}

std::optional<platform::ScreenRect> ZoomScreenShareTracker::webContentRect(const std::shared_ptr<AXUIWrapper>& window) {
  auto areas = services_.toolkit->scraping().findElements(
      window, "ZoomMeetingRecorder - webContentRect - web areas",
      Selector::all({Selector::eq("AXRole", "AXWebArea"), Selector::negate(Selector::inArray("AXDOMClassList", "zoom-context"))}),
      30);
  std::optional<platform::ScreenRect> best;
  for (const auto& area : areas) {
    auto rect = screenRectOf(area);
    if (!rect || rect->isEmpty()) continue;
    if (!best || rect->width * rect->height > best->width * best->height) best = rect;
  }
  return best;
}

std::optional<std::uint32_t> ZoomScreenShareTracker::findSharedDisplay(bool logFailure,
                                                                       const std::optional<platform::ScreenRect>& statusBar) {
  auto content = services_.screens->shareableContent();
  if (!content) {
    logger_.error("Unable to get active display list when finding capture display");
    return std::nullopt;
  }
  std::string distances;
  std::size_t examined = 0;
  for (const auto& display : content->displays) {
    if (examined++ == kMaxDisplays) break;
    auto pixel = grabPixel(display.id);
    if (!pixel) continue;
    const auto& c = kShareBorderColour;
    const double distance = colorDistance(pixel->red, pixel->green, pixel->blue, c.red, c.green, c.blue);
    const bool indicatorHere = statusBar && containsCentreOf(display.frame, *statusBar);
    if (distance < kShareBorderMaxDistance && indicatorHere) return display.id;
    distances += (distances.empty() ? "" : ", ") + formatDouble(distance) + (indicatorHere ? "" : " (no share status bar)");
  }
  if (logFailure) logger_.error("FAILED to detect screenshared display! [" + distances + "]");
  return std::nullopt;
}

std::optional<platform::ScreenColour> ZoomScreenShareTracker::grabPixel(std::uint32_t displayId) {
  auto colour = services_.screens->displayOriginColour(displayId);
  if (!colour) {
    logger_.error("Failed to grab pixel 0,0 for scraping! (" + colour.error().message + ")");
    return std::nullopt;
  }
  return *colour;
}

void ZoomScreenShareTracker::applyScreenShareState() {
  if (audioOnly_ || !services_.reportShare) return;
  services_.reportShare(local_ || remote_);
}

ScreenShareInitiationMode ZoomScreenShareTracker::currentScreenShareInitiationMode() const {
  if (local_) return ScreenShareInitiationMode::local;
  if (remote_) {
    return dedicatedWindow_ ? ScreenShareInitiationMode::remoteMultiWindow : ScreenShareInitiationMode::remoteStandard;
  }
  return ScreenShareInitiationMode::none;
}

void ZoomScreenShareTracker::logScreenShareInitiationModeChange() {
  const auto mode = currentScreenShareInitiationMode();
  if (mode == lastLogged_) return;
  lastLogged_ = mode;
  switch (mode) {
    case ScreenShareInitiationMode::local: logger_.info("Local screenshare initiated"); break;
    case ScreenShareInitiationMode::remoteStandard: logger_.info("Remote screenshare initiated (standard)"); break;
    case ScreenShareInitiationMode::remoteMultiWindow:
      logger_.info("Remote screenshare initiated (multi-window)");
      break;
    case ScreenShareInitiationMode::none: break;
  }
}

}  // namespace plenum
