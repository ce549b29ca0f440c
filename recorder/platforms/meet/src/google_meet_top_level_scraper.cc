#include "plenum/meet/google_meet_top_level_scraper.h"

#include "base/text.h"
#include "meet_page.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_tab_sharing_bar.h"
#include "plenum/meet/meet_urls.h"

namespace plenum {

namespace {

using namespace meet_page;

const S& topLevelCallControls() {
  static const S selector = dom("Tmb7Fd");
  return selector;
}

const S& afterCall() {
  static const S selector = anyDom({"roSPhc", "BOo8qd"});
  return selector;
}

const S& meetLogo() {
  static const S selector = S::all({S::urlcontains("AXURL", "meet_logo"), S::urlcontains("AXURL", "gstatic")});
  return selector;
}

// A tab whose page title names a Meet page.
const S& meetTab() {
  static const S selector = S::all({GoogleMeetTopLevelScraper::meetTabSelector(),
                                    S::any({S::regex("AXDescription", "Meet .*"), S::regex("AXTitle", "Meet .*")}),
                                    S::negate(S::contains("AXDescription", "Google Chrome")),
                                    S::negate(S::contains("AXTitle", "Google Chrome"))});
  return selector;
}

const S& generalWindow() {
  static const S selector = [] {
    const S tabsInBrowserView = S::descendant(
        5, S::all({browserViewSelector(),
                   S::descendant(5, S::all({anyDom({"TabStripRegionView", "HorizontalTabStripRegionView",
                                                     "HorizontalTabStripRegionViewOld", "VerticalTabStripRegionView",
                                                     "BraveTabStripRegionView", "BraveHorizontalTabStripRegionView",
                                                     "BraveVerticalTabStripRegionView"}),
                                             S::descendant(7, meetTab())}))}));
    const S tabsOutsideRootView = S::descendant(
        2, S::all({S::negate(anyDom({"BrowserRootView", "BraveBrowserRootView"})),
                   S::descendant(2, S::all({anyDom({"HorizontalTabStripRegionView", "HorizontalTabStripRegionViewOld",
                                                     "VerticalTabStripRegionView", "BraveHorizontalTabStripRegionView",
                                                     "BraveVerticalTabStripRegionView"}),
                                             S::descendant(6, meetTab())}))}));
    return S::all({S::eq("AXRole", "AXWindow"), S::any({tabsInBrowserView, tabsOutsideRootView}),
                   S::descendant(5, S::all({browserViewSelector(), S::descendant(15, topLevelCallControls()),
                                            S::negate(S::descendant(15, afterCall())),
                                            S::negate(S::descendant(15, meetLogo()))}))});
  }();
  return selector;
}

bool namesMeetPage(const std::optional<std::string>& text) {
  if (!text) return false;
  for (const char* dash : {"-", "\xe2\x80\x93", "\xe2\x80\x94"}) {
    if (text->find(std::string("Meet ") + dash + " ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

const UiElementSelector& GoogleMeetTopLevelScraper::meetTabSelector() {
  static const S selector = S::any({S::eq("AXSubrole", "AXTabButton"), dom("Tab"), dom("TabView"), dom("VerticalTabView"),
                                    dom("HorizontalTabView"), dom("BraveTab")});
  return selector;
}

GoogleMeetTopLevelScraper::Wrappers GoogleMeetTopLevelScraper::getGoogleMeetGeneralWindows(UiScrapingService& scraping,
                                                                                           int pid) {
  return scraping.findElements(pid, "GMEET - getGoogleMeetGeneralWindows", generalWindow(), 5);
}

GoogleMeetTopLevelScraper::Wrappers GoogleMeetTopLevelScraper::getGoogleMeetPIPWindows(UiScrapingService& scraping,
                                                                                       int pid) {
  static const S selector = S::all({S::eq("AXRole", "AXWindow"), S::eq("AXSubrole", "AXStandardWindow"),
                                    S::contains("AXTitle", "Meet"),
                                    S::descendant(4, dom("PictureInPictureBrowserFrameView"))});
  return scraping.findElements(pid, "GMEET - getGoogleMeetPIPWindows", selector, 2);
}

std::vector<std::string> GoogleMeetTopLevelScraper::getGoogleMeetAfterCallLeftURLs(
    UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& window) {
  if (!window) return {};
  static const S afterCallWindow = S::all(
      {S::eq("AXRole", "AXWindow"),
       S::descendant(5, S::all({anyDom({"BrowserView", "BraveBrowserView"}), S::descendant(15, afterCall())}))});
  if (scraping.findElements(window, "GMEET - getGoogleMeetAfterCallLeftWindows", afterCallWindow, 5).empty()) return {};
  std::vector<std::string> urls;
  const auto documents =
      scraping.findElements(window, std::string("GMEET - getGoogleMeetAfterCallLeftURLs - AXDocument search for ") + kMeetWebHost,
                            S::contains("AXDocument", kMeetWebHost), 30);
  for (const auto& document : documents) {
    if (auto address = textAttribute(*document, "AXDocument")) urls.push_back(*address);
  }
  return urls;
}

std::optional<GoogleMeetTopLevelScraper::SelectedTabWindow> GoogleMeetTopLevelScraper::findGoogleMeetWindowBySelectedTab(
    UiScrapingService& scraping, int pid) {
  static const S meetContent = S::any({S::eq("AXSubrole", "AXLandmarkMain"), topLevelCallControls()});
  return findWindowBySelectedTab(scraping, pid,
                                 {"GMEET - findGoogleMeetWindowBySelectedTab - windows",
                                  "GMEET - selected-tab witness - meet content", isSelectedMeetTab, meetContent});
}

bool GoogleMeetTopLevelScraper::isSelectedMeetTab(AXUIWrapper& element) {
  if (!meetTabSelector().matches(element)) return false;
  if (!namesMeetPage(element.desc()) && !namesMeetPage(element.title())) return false;
  return isSelectedTab(element);
}

std::pair<bool, GoogleMeetTopLevelScraper::Wrappers> GoogleMeetTopLevelScraper::discoverScreensharedTabWindows(
    UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& app) {
  if (!app) return {false, {}};
  bool seen = false;
  Wrappers windows;
  for (const auto& window : scraping.findElements(app, "", S::eq("AXRole", "AXWindow"), 3)) {
    auto status = ChromiumTabSharingBar::find(scraping, window, "discoverScreensharedTabWindows - scrapeGroup - ");
    if (!status) continue;
    seen = true;
    if (ChromiumTabSharingBar::entriesOf(*status) != 1) continue;
    const auto address =
        ChromiumTabSharingBar::shownAddress(scraping, window, "discoverScreensharedTabWindows - document");
    if (address && !base::text::containsIgnoringCase(*address, kMeetWebHost)) windows.push_back(window);
  }
  return {seen, windows};
}

std::optional<platform::AXRect> GoogleMeetTopLevelScraper::screensharedTabContentRect(
    UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& window) {
  return ChromiumTabSharingBar::largestWebArea(
      scraping, window, "discoverScreensharedTabWindows - screensharedTabContentRect - AXWebArea");
}

}  // namespace plenum
