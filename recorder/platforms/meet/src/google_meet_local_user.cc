// GoogleMeetScraper::scrapeLocalUserName: the local user's display name,
// from the first of four places that shows it.
#include "base/text.h"
#include "meet_page.h"
#include "plenum/meet/google_meet_scraper.h"

namespace plenum {

namespace {

using namespace meet_page;

const S& staticText() {
  static const S selector = S::eq("AXRole", "AXStaticText");
  return selector;
}

// "<name> (You)" or "<name> (You, presenting)": the name before the first
// " (You" that a closing parenthesis or a comma follows.
std::optional<std::string> nameBeforeYou(const std::string& text) {
  static constexpr std::string_view kYou = " (You";
  const auto at = text.find(kYou);
  if (at == std::string::npos) return std::nullopt;
  const auto after = at + kYou.size();
  if (after >= text.size() || (text[after] != ')' && text[after] != ',')) return std::nullopt;
  const auto name = base::text::trim(std::string_view(text).substr(0, at));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> GoogleMeetScraper::scrapeLocalUserName(const GoogleMeetWindow& meetWindow) {
  const auto& window = meetWindow.window;
  if (!window) return std::nullopt;
  auto textIn = [&](const std::shared_ptr<AXUIWrapper>& root, const char* label, int depth) {
    return root ? valueText(scraping_.findElement(root, label, staticText(), depth)) : std::nullopt;
  };

  // The name floating over the local tile.
  auto floating = scraping_.findElement(window, "GoogleMeetScraper - scrapeLocalUserName - local user name",
                                        dom("aGWPv"), 20);
  if (auto name = textIn(floating, "GoogleMeetScraper - scrapeLocalUserName - local user name text", 10)) {
    return name;
  }

  // The people panel lists the local user first (not shown in the pop-out).
  if (meetWindow.kind == GoogleMeetWindow::Kind::main) {
    auto panel = scraping_.findElement(window, "GoogleMeetScraper - scrapeLocalUserName - sidepanel",
                                       S::eq("AXSubrole", "AXLandmarkComplementary"), 20);
    static const S firstEntry = S::all({dom("cxdMu"), dom("KV1GEc")});
    auto first = panel ? scraping_.findElement(panel, "GoogleMeetScraper - scrapeLocalUserName - first participant",
                                               firstEntry, 7)
                       : nullptr;
    if (auto name = textIn(first, "GoogleMeetScraper - scrapeLocalUserName - first participant name", 2)) {
      return name;
    }
  }

  // A tile marked as the local one, whose caption names a person.
  const auto tiles =
      scraping_.findElements(window, "GoogleMeetScraper - scrapeLocalUserName - tiles", dom("oZRSLe"), 23);
  for (const char* marker : {"tWDL4c", "eQJ1qd"}) {
    for (const auto& tile : tiles) {
      if (!scraping_.findElement(tile, "GoogleMeetScraper - scrapeLocalUserName - tile marker", dom(marker), 9999)) {
        continue;
      }
      auto caption = textIn(tile, "GoogleMeetScraper - scrapeLocalUserName - tile name", 10);
      if (!caption) continue;
      const auto normalized = normalizedCaption(*caption);
      if (containsAny(normalized, overlayPhrases()) || containsAny(normalized, selfViewPhrases())) continue;
      return caption;
    }
  }

  // A caption "<name> (You)".
  static const S you = S::all({staticText(), S::contains("AXValue", " (You")});
  for (const auto& element :
       scraping_.findElements(window, "GoogleMeetScraper - scrapeLocalUserName - you-suffix", you, 25)) {
    auto text = valueText(element);
    if (!text) continue;
    if (auto name = nameBeforeYou(*text)) return name;
  }
  return std::nullopt;
}

}  // namespace plenum
