#include "plenum/meet/google_meet_scraper.h"

#include "meet_page.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/frame/tile_rect.h"

namespace plenum {

namespace {

using namespace meet_page;

constexpr const char* kTurnOn = "Turn on microphone";
constexpr const char* kTurnOff = "Turn off microphone";

const S& micDescriptor() {
  static const S selector = S::any({named(kTurnOff), named(kTurnOn)});
  return selector;
}

const S& callControls() {
  static const S selector = dom("Tmb7Fd");
  return selector;
}

const S& remoteShare() {
  static const S selector = dom("Wkyg5e");
  return selector;
}

}  // namespace

GoogleMeetScraper::GoogleMeetScraper(UiScrapingService& scraping, ParticipantIds participantIds,
                                     std::shared_ptr<LogContext> log)
    : scraping_(scraping),
      participantIds_(std::move(participantIds)),
      logger_(std::move(log), std::string(kPlenumSubsystem), "GoogleMeetScraper") {}

bool GoogleMeetScraper::isAudioMerged(const std::shared_ptr<AXUIWrapper>& root) {
  static const std::string merged = "Your audio is merged with nearby devices";
  static const S selector = S::any({S::eq("AXTitle", merged), S::eq("AXValue", merged), S::eq("AXDescription", merged)});
  return root && scraping_.findElement(root, "GoogleMeetScraper - isAudioMerged", selector, 25) != nullptr;
}

std::optional<bool> GoogleMeetScraper::isNotMuted(const std::shared_ptr<AXUIWrapper>& root) {
  if (!root) return std::nullopt;
  auto controls = scraping_.findElement(root, "GoogleMeetScraper - isNotMuted - call controls", callControls(), 25);
  if (!controls) return std::nullopt;
  auto mic = scraping_.findElement(controls, "GoogleMeetScraper - isNotMuted - mic descriptor", micDescriptor(), 7);
  if (!mic) return std::nullopt;
  for (const char* attribute : {"AXDescription", "AXTitle"}) {
    const auto text = textAttribute(*mic, attribute);
    if (text == kTurnOn) return false;
    if (text == kTurnOff) return true;
  }
  return std::nullopt;
}

bool GoogleMeetScraper::hasActiveCallControls(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& root) {
  if (!root) return false;
  auto controls = scraping.findElement(root, "GoogleMeetScraper - hasActiveCallControls - call controls", callControls(), 25);
  if (!controls) return false;
  static const S micButton = S::any({dom("fswXR"), dom("j7Qpp")});
  if (!scraping.findElement(controls, "GoogleMeetScraper - hasActiveCallControls - mic button", micButton, 2)) return false;
  return scraping.findElement(controls, "GoogleMeetScraper - hasActiveCallControls - mic descriptor", micDescriptor(), 7) !=
         nullptr;
}

std::optional<std::string> GoogleMeetScraper::scrapeMeetingTitle(const std::shared_ptr<AXUIWrapper>& root) {
  if (!root) return std::nullopt;
  struct Step {
    const char* label;
    S selector;
    int depth;
  };
  static const Step steps[] = {
      {"GoogleMeetScraper - scrapeMeetingTitle - browser root view", S::any({dom("BrowserRootView"), dom("BraveBrowserRootView")}), 2},
      {"GoogleMeetScraper - scrapeMeetingTitle - non client view", dom("NonClientView"), 2},
      {"GoogleMeetScraper - scrapeMeetingTitle - main container view", S::any({dom("BrowserView"), dom("BraveBrowserView")}), 4},
      {"GoogleMeetScraper - scrapeMeetingTitle - contents container view",
       S::any({dom("ContentsContainerView"), dom("BraveContentsContainerView")}), 4},
      {"GoogleMeetScraper - scrapeMeetingTitle - group1", dom("cjGgHb"), 4},
      {"GoogleMeetScraper - scrapeMeetingTitle - group2", dom("p2ZbV"), 2},
  };
  auto element = root;
  for (const auto& step : steps) {
    element = scraping_.findElement(element, step.label, step.selector, step.depth);
    if (!element) return std::nullopt;
  }
  static const S titleGroup = S::all({dom("G03iKb"), dom("nulMpf")});
  for (const auto& group : scraping_.findElements(element, "GoogleMeetScraper - scrapeMeetingTitle - groups", titleGroup, 6)) {
    auto heading = scraping_.findElement(group, "GoogleMeetScraper - scrapeMeetingTitle - heading", S::eq("AXRole", "AXHeading"), 2);
    if (!heading) continue;
    if (auto title = textAttribute(*heading, "AXTitle")) return title;
  }
  return std::nullopt;
}

std::shared_ptr<AXUIWrapper> GoogleMeetScraper::scrapeRawRemoteScreenShare(const GoogleMeetWindow& window) {
  if (!window.window) return nullptr;
  return scraping_.findElement(window.window, "GoogleMeetScraper - raw remote screen share", remoteShare(), 9999);
}

std::optional<MixedVideoRect> GoogleMeetScraper::scrapeRemoteScreenShare(const GoogleMeetWindow& window) {
  if (!window.window) return std::nullopt;
  auto share = scraping_.findElement(window.window, "GoogleMeetScraper - remote screen share", remoteShare(), 9999);
  if (!share) return std::nullopt;
  return tileRect(*share, *window.window, /*id=*/0, /*screen=*/true);
}

bool GoogleMeetScraper::scrapeIsScreensharingLocally(const GoogleMeetWindow& window) {
  if (!window.window) return false;
  static const S caption = S::all(
      {dom("HlOR8e"), S::negate(dom("L5pwxb")),
       S::any({S::icontains("AXDescription", "presenting"), S::icontains("AXTitle", "presenting"),
               S::icontains("AXDescription", "\xe5\x85\xb1\xe6\x9c\x89\xe3\x81\x95\xe3\x82\x8c\xe3\x81\xa6"),
               S::icontains("AXTitle", "\xe5\x85\xb1\xe6\x9c\x89\xe3\x81\x95\xe3\x82\x8c\xe3\x81\xa6")})});
  return scraping_.findElement(window.window, "GoogleMeetScraper - is screensharing locally", caption, 9999) != nullptr;
}

}  // namespace plenum
