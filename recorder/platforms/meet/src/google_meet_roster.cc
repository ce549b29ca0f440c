// GoogleMeetScraper's roster: one participant per video tile of the main
// area, the overflow count of the tile slots, and the host name.
#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/text_numbers.h"
#include "meet_page.h"
#include "plenum/frame/tile_rect.h"
#include "plenum/meet/google_meet_scraper.h"

namespace plenum {

namespace {

using namespace meet_page;

const S& videoRender() {
  static const S selector = dom("oZRSLe");
  return selector;
}

const S& staticText() {
  static const S selector = S::eq("AXRole", "AXStaticText");
  return selector;
}

bool onlyAsciiDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool fitsInt32(std::int64_t id) {
  return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::optional<std::int64_t> GoogleMeetScraper::parseCollapsedCount(std::string_view text) {
  return base::text::firstNumber(text);
}

GoogleMeetScraper::RosterScrape GoogleMeetScraper::scrapeMeetingParticipants(const GoogleMeetWindow& meetWindow) {
  RosterScrape roster;
  const auto& window = meetWindow.window;
  if (!window) return roster;
  auto main = scraping_.findElement(window, "GoogleMeetScraper - main", S::eq("AXSubrole", "AXLandmarkMain"), 30);
  if (!main) return roster;

  std::map<std::string, int> seen;  // tiles per caption in this scrape
  for (const auto& render : scraping_.findElements(main, "GoogleMeetScraper - video renders", videoRender(), 5)) {
    if (auto participant = participantFromTile(render, *window, seen)) roster.participants.push_back(*participant);
  }

  const auto slots = scraping_.findElements(main, "GoogleMeetScraper - tile slots", dom("dkjMxf"), 2);
  if (slots.empty()) return roster;
  roster.collapsed = 0;
  for (const auto& slot : slots) {
    if (scraping_.findElement(slot, "GoogleMeetScraper - collapsed slot video render", videoRender(), 4)) continue;
    auto button = scraping_.findElement(slot, "GoogleMeetScraper - collapsed slot button", S::eq("AXRole", "AXButton"), 4);
    auto label = button ? scraping_.findElement(button, "GoogleMeetScraper - collapsed count", staticText(), 3) : nullptr;
    const auto caption = valueText(label);
    if (!caption) continue;
    if (auto count = parseCollapsedCount(*caption)) {
      roster.collapsed = count;
      break;
    }
  }
  return roster;
}

std::optional<MeetingParticipant> GoogleMeetScraper::participantFromTile(const std::shared_ptr<AXUIWrapper>& tile,
                                                                         AXUIWrapper& window,
                                                                         std::map<std::string, int>& seen) {
  const auto caption =
      valueText(scraping_.findElement(tile, "GoogleMeetScraper - participant name", staticText(), 9999));
  if (!caption) return std::nullopt;
  const auto normalized = normalizedCaption(*caption);
  const bool overlay = containsAny(normalized, overlayPhrases());
  if (overlay) return std::nullopt;

  std::string name;
  std::string key;  // the participant's uniqueId and the key of its id
  const bool selfView = containsAny(normalized, selfViewPhrases());
  if (selfView) {
    // Meet's overlay of the local user's own video: the host's tile.
    if (!hostName_) {
      logger_.warn("Self-view overlay before any known host name; skipping tile");
      return std::nullopt;
    }
    name = *hostName_;
    key = hostKey_.value_or(name);
  } else {
    // A caption of many words is a sentence, not a name.
    if (std::count(normalized.begin(), normalized.end(), ' ') > 5) return std::nullopt;
    name = *caption;
  }
  if (normalized.empty() || onlyAsciiDigits(normalized)) return std::nullopt;

  const bool muted = scraping_.findElement(tile, "GoogleMeetScraper - is muted", dom("FTMc0c"),
                                           UiScrapingService::DEFAULT_TRAVERSAL_DEPTH) != nullptr;
  const bool speaking =
      scraping_.findElement(tile, "GoogleMeetScraper - active speaker indicator", dom("fdKMD"), 5) &&
      scraping_.findClosest(tile, "GoogleMeetScraper - active speaker container", dom("kssMZb"), 5);

  if (!selfView) {
    const int occurrence = ++seen[name];
    key = occurrence == 1 ? name : name + " #" + std::to_string(occurrence);
    static const S hostMarker = anyDom({"tWDL4c", "eQJ1qd"});
    if (scraping_.findElement(tile, "GoogleMeetScraper - is potentially host", hostMarker, 9999)) {
      hostName_ = name;
      hostKey_ = key;
    }
  }
  const std::int64_t id = participantIds_(key);
  if (!fitsInt32(id)) return std::nullopt;

  auto rect = tileRect(*tile, window, static_cast<std::int32_t>(id), /*screen=*/false);
  if (!rect) return std::nullopt;

  MeetingParticipant participant;
  participant.id = id;
  participant.uniqueId = key;
  participant.name = name;
  participant.videoOn = true;
  participant.audioOn = !muted;
  participant.isActiveSpeaker = speaking;
  participant.mixedRect = rect;
  return participant;
}

std::optional<std::int64_t> GoogleMeetScraper::getHostId() const {
  if (!hostKey_) return std::nullopt;
  return participantIds_(*hostKey_);
}

}  // namespace plenum
