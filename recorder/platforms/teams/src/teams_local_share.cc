#include "plenum/teams/teams_local_share.h"

#include <cctype>

#include "platform/screen_capture.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/element_list_text.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/screenshare/capture_log_observer.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "plenum/utils/format.h"
#include "plenum/utils/list_text.h"

namespace plenum {
namespace {

using Elements = TeamsCallScrapes::Elements;
using SourceKind = DesktopMediaPickerObserver::SourceKind;

// The region a test-mode share captures.
constexpr platform::ScreenRect kTestShareRegion{0, 0, 1280, 720};

std::optional<platform::ScreenRect> frameOf(AXUIWrapper& element) {
  const auto frame = element.frame();
  if (!frame) return std::nullopt;
  return platform::ScreenRect{frame->origin.x, frame->origin.y, frame->size.width, frame->size.height};
}

ScreenShareFrame windowSource(AXUIWrapper& window) { return {ScreenShareFrame::Window{captureWindowOf(window.element())}}; }
ScreenShareFrame windowIdSource(std::uint32_t id) { return {ScreenShareFrame::WindowId{id}}; }
ScreenShareFrame regionSource(const platform::ScreenRect& rect) { return {ScreenShareFrame::Frame{rect, {}}}; }
ScreenShareFrame displaySource(std::uint32_t id) { return {ScreenShareFrame::Screen{id}}; }

// The value of the last run of decimal digits in `text`, if it fits.
std::optional<std::size_t> lastNumber(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end == 0) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
  const std::string digits = text.substr(begin, end - begin);
  if (digits.size() > 9) return std::nullopt;
  return static_cast<std::size_t>(std::stoul(digits));
}

}  // namespace

TeamsLocalShare::TeamsLocalShare(Sources sources, PlenumLogger logger)
    : sources_(std::move(sources)), logger_(std::move(logger)) {}

void TeamsLocalShare::sync(const Tick& tick, TeamsShareCapture* capture) {
  if (!tick.app) return;
  if (tick.audioOnly) {
    logger_.debug("Skipping local screen share sync because system audio capture is enabled");
    return;
  }
  sharingLocally_ = sources_.scrapes->isScreensharingLocally(tick.app, !tick.isWeb);
  if (sources_.testState) {
    syncTestState(capture);
  } else if (tick.isWeb) {
    syncWeb(tick, capture);
  } else {
    syncDesktop(tick, capture);
  }
}

void TeamsLocalShare::apply(KestrelMeetingRecorder& recorder, bool audioOnly) const {
  if (audioOnly) return;
  if (sharingLocally_ || sharingRemotely_) {
    recorder.screenShareStarted();
  } else {
    recorder.screenShareStopped();
  }
}

void TeamsLocalShare::syncTestState(TeamsShareCapture* capture) {
  const auto state = sources_.testState();
  sharingLocally_ = state && state->screenShareActive.value_or(false);
  if (sharingLocally_ && capture) capture->start(regionSource(kTestShareRegion));
  sharingRemotely_ = state && state->remoteScreenShareActive.value_or(false);
  if (sharingRemotely_ && capture) capture->start(regionSource(kTestShareRegion));
  if (!sharingLocally_ && !sharingRemotely_ && capture) capture->end(true);
}

void TeamsLocalShare::syncDesktop(const Tick& tick, TeamsShareCapture* capture) {
  std::vector<ScreenShareFrame> frames;
  if (sharingLocally_) {
    const Elements shared = sources_.scrapes->discoverScreenSharedWindows();
    if (!shared.empty()) {
      logger_.info("Found " + std::to_string(shared.size()) + " screen shared windows: " + describeElements(shared));
      for (const auto& window : shared) frames.push_back(windowSource(*window));
    }
  }
  if (sharingLocally_ && frames.empty() && sources_.captureLog) {
    std::set<std::uint32_t> excluded;
    if (auto id = tick.app->getCGWindowId()) excluded.insert(*id);
    const int pid = tick.app->pid();
    if (auto id = sources_.captureLog->aliveSharedWindow(pid, excluded)) {
      logger_.info("OS-log fallback: capturing windowId=" + std::to_string(*id) + " (Teams pid=" + std::to_string(pid) +
                   ")");
      frames.push_back(windowIdSource(*id));
    }
  }
  if (sharingLocally_ && frames.empty()) {
    const Elements annotation = sources_.scrapes->getFullScreenShareWindows(tick.app, true);
    if (!annotation.empty()) {
      logger_.info("Found " + std::to_string(annotation.size()) +
                   " annotation windows: " + describeElements(annotation));
      for (const auto& window : annotation) {
        if (auto rect = frameOf(*window)) frames.push_back(regionSource(*rect));
      }
    }
  }
  if (!capture) return;
  if (frames.empty()) {
    capture->end(true);
  } else {
    capture->start(frames.front());
  }
}

void TeamsLocalShare::syncWeb(const Tick& tick, TeamsShareCapture* capture) {
  const auto& app = tick.app;
  if (sources_.scrapes->isShareContentButtonScrapable(app)) {
    logger_.info("Teams web local share: Share content button is visible; stopping local capture");
    stop(capture);
    return;
  }
  auto [tabBarSeen, tabWindows] = sources_.scrapes->discoverScreensharedTabWindows(app);
  Elements shared = sources_.scrapes->discoverScreenSharedWindows();
  shared.insert(shared.end(), tabWindows.begin(), tabWindows.end());
  if (shared.empty() && tabBarSeen) {
    stop(capture);
    return;
  }
  const int pid = app->pid();
  const bool shareDialog = !shared.empty() && isBrowserShareDialog(shared.front(), pid);

  std::optional<DesktopMediaPickerObserver::Selection> selection;
  if (sources_.picker) selection = sources_.picker->latestSelection();
  if (shared.empty() && selection && selection->kind == SourceKind::screen) {
    std::optional<std::uint32_t> display;
    if (selection->desc) display = displayId(selection->desc);
    if (!display) display = singleActiveDisplayId();
    const std::string desc = selection->desc.value_or("nil");
    if (!display) {
      logger_.error("Teams web local share: screen picker selected (desc=" + desc +
                    ") but could not resolve a display id");
      return;
    }
    logger_.info("Teams web local share: screen picker selection (desc=" + desc + ") -> capturing display " +
                 std::to_string(*display));
    this->capture(capture, displaySource(*display));
    return;
  }

  // Without a capture log to tell that the browser captures, the page's own
  // sharing indicator does: a window picked in the browser's picker is then
  // what it shares.
  if (shared.empty() && !sources_.captureLog && selection && selection->kind == SourceKind::window &&
      selection->windowId && sources_.scrapes->isScreensharingLocally(app, false)) {
    logger_.info("Teams web local share: capturing media-picker selected windowId=" +
                 std::to_string(*selection->windowId) + ", selection=" + selection->text());
    this->capture(capture, windowIdSource(*selection->windowId));
    return;
  }

  if (shared.empty() && sources_.captureLog) {
    const auto& self = tick.meetingWindowIds;
    logger_.info("Teams web local share: AX returned empty (tabSharingHappening=false); consulting OS observer for "
                 "hostPid=" + std::to_string(pid) + " selfCapturedWindowIds=" + numberListText(self));
    if (sources_.captureLog->tabShareActive(pid, self)) {
      if (selection && selection->kind == SourceKind::window && selection->windowId) {
        logger_.info("Teams web local share: capturing media-picker selected windowId=" +
                     std::to_string(*selection->windowId) + ", selection=" + selection->text());
        this->capture(capture, windowIdSource(*selection->windowId));
        return;
      }
      // No browser here draws a border around the tab it shares, so the
      // shared tab cannot be told apart from the others.
      logger_.info("Teams web local share: tab share active for pid=" + std::to_string(pid) +
                   ", but the shared tab cannot be located on this desktop");
      stop(capture);
      return;
    }
    auto id = sources_.captureLog->aliveSharedWindow(pid, self);
    if (!id) id = sources_.captureLog->aliveWindowFilter(pid, self);
    if (id) {
      logger_.info("Teams web local share: OS-log fallback capturing windowId=" + std::to_string(*id));
      this->capture(capture, windowIdSource(*id));
      return;
    }
  }

  if (shared.empty() || shareDialog) {
    syncWebIndicator(tick, capture);
    return;
  }
  logger_.info("Teams web local share: found " + std::to_string(shared.size()) +
               " shared windows: " + describeElements(shared));
  this->capture(capture, windowSource(*shared.front()));
}

void TeamsLocalShare::syncWebIndicator(const Tick& tick, TeamsShareCapture* capture) {
  if (!sources_.scrapes->isScreensharingLocally(tick.app, false)) {
    stop(capture);
    return;
  }
  if (auto display = singleActiveDisplayId()) {
    this->capture(capture, displaySource(*display));
    return;
  }
  const Elements full = sources_.scrapes->getFullScreenShareWindows(tick.app, false);
  if (!full.empty() && full.front()) {
    if (auto rect = frameOf(*full.front())) {
      logger_.info("Teams web local share: falling back to Sharing Indicator frame " +
                   formatCGRect({rect->x, rect->y, rect->width, rect->height}));
      this->capture(capture, regionSource(*rect));
      return;
    }
  }
  logger_.info("Teams web local share: no local share frame resolved");
  stop(capture);
}

bool TeamsLocalShare::isBrowserShareDialog(const TeamsCallScrapes::Element& window, int browserPid) const {
  if (!window || browserPid <= 0 || window->pid() != browserPid) return false;
  const auto subrole = window->getAttribute("AXSubrole");
  if (!subrole) return false;
  const auto* text = subrole->get<std::string>();
  return text && *text == "AXDialog";
}

void TeamsLocalShare::capture(TeamsShareCapture* capture, const ScreenShareFrame& frame) {
  if (capture) capture->start(frame);
  sharingLocally_ = true;
}

void TeamsLocalShare::stop(TeamsShareCapture* capture) {
  if (capture) capture->end(true);
  sharingLocally_ = false;
}

std::optional<std::uint32_t> TeamsLocalShare::displayId(const std::optional<std::string>& pickerDescription) const {
  if (!sources_.screens) return std::nullopt;
  const auto content = sources_.screens->shareableContent();
  if (!content.ok()) return std::nullopt;
  const auto& displays = content->displays;
  if (pickerDescription) {
    if (auto n = lastNumber(*pickerDescription); n && *n >= 1 && *n <= displays.size()) return displays[*n - 1].id;
  }
  if (displays.size() == 1) return displays.front().id;
  return std::nullopt;
}

std::optional<std::uint32_t> TeamsLocalShare::singleActiveDisplayId() const {
  if (!sources_.screens) {
    logger_.error("Failed to get display count: no screen capture");
    return std::nullopt;
  }
  const auto content = sources_.screens->shareableContent();
  if (!content.ok()) {
    logger_.error("Failed to get display count: " + content.error().message);
    return std::nullopt;
  }
  const auto& displays = content->displays;
  if (displays.size() == 1) return displays.front().id;
  if (displays.empty()) {
    logger_.error("No displays found");
  } else {
    logger_.info("Cannot disambiguate Teams web full-screen share across multiple displays");
  }
  return std::nullopt;
}

}  // namespace plenum
