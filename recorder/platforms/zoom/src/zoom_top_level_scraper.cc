#include "plenum/zoom/zoom_top_level_scraper.h"

#include <chrono>

#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/localization_strings.h"
#include "plenum/accessibility/system_readers.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

using S = UiElementSelector;
using L = LocalizationStrings;

constexpr int kDepth = 3;

// Untitled: no title at all, or an empty one.
S untitled() { return S::any({S::eq("AXTitle", ""), S::negate(S::exists("AXTitle"))}); }

}  // namespace

bool ZoomWindow::operator==(const ZoomWindow& other) const {
  if (kind != other.kind) return false;
  if (!element || !other.element) return element == other.element;
  return element->isEqual(*other.element);
}

ZoomTopLevelScraper::ZoomTopLevelScraper(std::shared_ptr<AxToolkit> toolkit, PlenumLogger logger)
    : toolkit_(std::move(toolkit)), logger_(std::move(logger)) {}

ZoomTopLevelScraper::Wrappers ZoomTopLevelScraper::getZoomGeneralWindows(int pid) {
  static const S selector = S::all(
      {S::any({S::translateAggregate("AXTitle", L::zoomMeetingWindow()),
               S::regex("AXTitle", L::zoomMeetingParticipantIdTitleRegex())}),
       S::negate(S::all({S::eq("AXRole", "AXStaticText"), S::regex("AXValue", "^Scheduled:|^Schemalagd:")}))});
  return toolkit_->scraping().findElements(pid, "Zoom - getZoomGeneralWindows", selector, kDepth);
}

ZoomTopLevelScraper::Wrappers ZoomTopLevelScraper::getZoomFloatingWindows(int pid) {
  static const S selector = S::translate("AXTitle", L::zoomFloatingVideo(), S::MatchType::equals);
  return toolkit_->scraping().findElements(pid, "Zoom - getZoomFloatingWindows", selector, kDepth);
}

ZoomTopLevelScraper::Wrappers ZoomTopLevelScraper::getZoomSystemDialogWindows(int /*pid*/) {
  static const S selector = S::all({
      S::eq("AXRole", "AXWindow"),
      untitled(),
      S::any({S::eq("AXSubrole", "AXSystemDialog"),
              S::translate("AXRoleDescription", L::systemDialog(), S::MatchType::equals)}),
      S::negate(S::descendant(10, S::translate("AXValue", L::connecting(), S::MatchType::equals))),
      S::negate(S::descendant(3, S::all({S::eq("AXRole", "AXImage"), S::icontains("AXDescription", "My Notes")}))),
  });
  return toolkit_->scraping().findElementsByProcessName(kProcessName, "ZoomRecorder - poll - zoom system dialog windows",
                                                        selector, kDepth);
}

bool ZoomTopLevelScraper::isInActiveMeetingViaSystemMenuBar(int /*pid*/) {
  // The desktop has no menu bar of its own: the focused application's is
  // what isInActiveMeeting reads.
  logger_.debug("Could not get system AXMenuBar");
  return false;
}

bool ZoomTopLevelScraper::isInActiveMeeting(int pid) {
  auto& accessibility = *toolkit_->services().accessibility;
  auto readElement = [&](const platform::AXElement& element, std::string_view attribute) -> platform::AXElement {
    auto value = element.attribute(attribute);
    const auto* found = value.ok() ? value->get<platform::AXElement>() : nullptr;
    return found ? *found : platform::AXElement();
  };
  const auto application = readElement(accessibility.systemWide(), "AXFocusedApplication");
  if (application.isNull()) {
    logger_.debug("Could not get focused application");
    return windowListShowsMeeting(pid);
  }
  const auto menuBar = readElement(application, "AXMenuBar");
  if (menuBar.isNull()) {
    logger_.debug("Could not get AXMenuBar from focused app");
    return windowListShowsMeeting(pid);
  }
  auto children = menuBar.attribute("AXChildren");
  if (!children.ok()) {
    logger_.debug("Could not get AXChildren of menu bar");
    return windowListShowsMeeting(pid);
  }
  for (const auto& item : children->elements()) {
    auto title = item.attribute("AXTitle");
    const std::string text = title.ok() && title->get<std::string>() ? *title->get<std::string>() : "";
    for (const auto* words : {&L::mute(), &L::stopVideo(), &L::share(), &L::endMeeting()}) {
      if (L::contains(text, *words)) return true;
    }
  }
  logger_.debug("No Zoom meeting menu items found, checking window list");
  return windowListShowsMeeting(pid);
}

bool ZoomTopLevelScraper::windowListShowsMeeting(int pid) {
  bool found = false;
  for (const auto& window : getAllWindowInfoAcrossSpaces(*toolkit_, pid)) {
    if (L::contains(window.info.title, L::zoomMeetingWindow())) {
      found = true;
      break;
    }
  }
  logger_.debug(std::string("Window list check result: ") + (found ? "true" : "false"));
  return found;
}

ZoomTopLevelScraper::Wrappers ZoomTopLevelScraper::getZoomMeetingWindows(int pid) {
  if (!isInActiveMeeting(pid)) return {};
  static const S selector = S::all(
      {S::eq("AXRole", "AXWindow"), S::translate("AXTitle", L::zoomMeetingWindow(), S::MatchType::contains)});
  return toolkit_->scraping().findElements(pid, "Zoom - getZoomMeetingWindows - standard results", selector, kDepth);
}

std::vector<std::int32_t> ZoomTopLevelScraper::findZoomPids() {
  std::vector<std::int32_t> pids;
  for (int pid : toolkit_->scraping().getPidsForProcessName(kProcessName)) pids.push_back(pid);
  return pids;
}

int ZoomTopLevelScraper::bringZoomToForeground() {
  int raised = 0;
  const auto& workspace = toolkit_->services().workspace;
  for (int pid : findZoomPids()) {
    for (const auto& window : getZoomMeetingWindows(pid)) {
      if (workspace) workspace->activate(platform::RunningApplication{pid, kProcessName, kProcessName});
      window->makeFrontmost();
      window->makeMain();
      window->performAction("AXRaise");
      ++raised;
    }
  }
  return raised;
}

void ZoomTopLevelScraper::bringZoomToForeground(const std::function<bool()>& launch, base::Executor& timers,
                                                std::function<void(int)> done) {
  if (!findZoomPids().empty() || !launch || !launch()) {
    done(bringZoomToForeground());
    return;
  }
  const auto pause = applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::milliseconds(1500)));
  std::weak_ptr<AxToolkit> toolkit = toolkit_;
  timers.asyncAfter(pause, [toolkit, logger = logger_, done = std::move(done)] {
    auto alive = toolkit.lock();
    if (!alive) return done(0);
    done(ZoomTopLevelScraper(alive, logger).bringZoomToForeground());
  });
}

}  // namespace plenum
