#include "plenum/meet/meet_window_source.h"

#include "plenum/meet/google_meet_scraper.h"
#include "plenum/meet/google_meet_top_level_scraper.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

using Scraper = GoogleMeetTopLevelScraper;

std::string titleOf(const std::shared_ptr<AXUIWrapper>& window) {
  return window ? window->title().value_or("nil") : "nil";
}

// Parents walked up from a tab to its window, at most.
constexpr int kMaxParentWalk = 64;

}  // namespace

AccessibilityMeetWindows::AccessibilityMeetWindows(UiScrapingService& scraping, const base::Clock& clock,
                                                   PlenumLogger logger)
    : scraping_(scraping), clock_(clock), logger_(std::move(logger)) {}

base::Duration AccessibilityMeetWindows::witnessMaximumAge() {
  static const base::Duration age = applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(10)));
  return age;
}

bool AccessibilityMeetWindows::isStale(const Witness& witness, const std::optional<std::string>& expectedUrl) const {
  return dirty_ || witness.url != expectedUrl || clock_.monotonicNow() - witness.refreshedAt >= witnessMaximumAge();
}

std::shared_ptr<AXUIWrapper> AccessibilityMeetWindows::revalidate(const Witness& witness) const {
  if (!witness.window || !witness.tab || !witness.window->isValid()) return nullptr;
  if (!Scraper::isSelectedMeetTab(*witness.tab)) return nullptr;
  auto element = witness.tab->parent();
  for (int step = 0; element && step < kMaxParentWalk; ++step, element = element->parent()) {
    if (element->element() == witness.window->element()) return witness.window;
  }
  return nullptr;
}

std::shared_ptr<AXUIWrapper> AccessibilityMeetWindows::mainMeetWindow(int pid,
                                                                      const std::optional<std::string>& expectedUrl) {
  if (witness_ && !isStale(*witness_, expectedUrl)) {
    if (auto window = revalidate(*witness_)) return window;
  }
  if (auto found = Scraper::findGoogleMeetWindowBySelectedTab(scraping_, pid)) {
    witness_ = Witness{found->window, found->tab, expectedUrl, clock_.monotonicNow()};
    dirty_ = false;
    logger_.info("Resolved general Meet window via selected tab witness: " + titleOf(found->window));
    return found->window;
  }
  witness_.reset();
  dirty_ = false;
  auto windows = generalWindows(pid);
  if (windows.empty()) return nullptr;
  logger_.info("Selected-tab witness missed; using call-control fallback: " + titleOf(windows.front()));
  return windows.front();
}

MeetWindowSource::Wrappers AccessibilityMeetWindows::pipWindows(int pid) {
  return Scraper::getGoogleMeetPIPWindows(scraping_, pid);
}

MeetWindowSource::Wrappers AccessibilityMeetWindows::generalWindows(int pid) {
  return Scraper::getGoogleMeetGeneralWindows(scraping_, pid);
}

std::vector<std::string> AccessibilityMeetWindows::afterCallLeftUrls(int pid) {
  std::vector<std::string> urls;
  const auto windows = scraping_.findElements(pid, "GMEET - afterCallLeftURLs - windows",
                                              UiElementSelector::eq("AXRole", "AXWindow"), 2);
  for (const auto& window : windows) {
    auto shown = Scraper::getGoogleMeetAfterCallLeftURLs(scraping_, window);
    urls.insert(urls.end(), shown.begin(), shown.end());
  }
  return urls;
}

bool AccessibilityMeetWindows::hasVisibleActiveMeetWindow(int pid) {
  auto found = Scraper::findGoogleMeetWindowBySelectedTab(scraping_, pid);
  if (!found || !found->window) return false;
  auto& window = found->window;
  return !window->isMinimized() && window->frame().has_value() &&
         GoogleMeetScraper::hasActiveCallControls(scraping_, window);
}

void AccessibilityMeetWindows::forgetMainWindow(bool dirty) {
  witness_.reset();
  dirty_ = dirty;
}

}  // namespace plenum
