// TeamsScraper::scrapeMeetingParticipants: the tiles (and roster menu items)
// of the call window and of its picture-in-picture windows.
#include <algorithm>
#include <utility>

#include "base/text.h"

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/localization_utils.h"
#include "plenum/teams/teams_participant_keys.h"
#include "plenum/teams/teams_participant_names.h"
#include "plenum/teams/teams_scraper.h"
#include "teams_tile_rect.h"

namespace plenum {

namespace {

using S = UiElementSelector;

constexpr const char* kLocalMenuItemClass = "___33svdl0";
constexpr const char* kMenuItemClass = "___1504rl1";
constexpr const char* kSharedContentClass = "___mc7b460";

const S& occlusionOverlay() {
  static const S selector =
      S::all({S::inArray("AXDOMClassList", "vdi-frame-occlusion"), S::inArray("AXDOMClassList", "___1vvhwjq")});
  return selector;
}

const S& isSpeaking() {
  static const S selector = S::all({S::eq("AXRole", "AXGroup"), S::contains("AXDescription", "is speaking")});
  return selector;
}

bool holds(const std::optional<platform::AXValue>& list, std::string_view item) {
  if (!list) return false;
  const auto* items = list->get<platform::AXValue::List>();
  if (!items) return false;
  return std::any_of(items->begin(), items->end(), [&](const platform::AXValue& value) {
    const auto* text = value.get<std::string>();
    return text && *text == item;
  });
}

bool contains(const std::string& text, const std::optional<std::string>& part) {
  return part && text.find(*part) != std::string::npos;
}

// The top-level element of `element` (its window) and that window's subrole.
struct TopLevel {
  std::optional<platform::AXElement> window;
  std::optional<std::string> subrole;
};

TopLevel topLevelOf(AXUIWrapper& element) {
  auto value = element.getAttribute("AXTopLevelUIElement");
  const auto* window = value ? value->get<platform::AXElement>() : nullptr;
  if (!window) return {};
  auto subrole = element.toolkit().wrap(*window)->getAttribute("AXSubrole");
  const auto* text = subrole ? subrole->get<std::string>() : nullptr;
  return {*window, text ? std::optional<std::string>(*text) : std::nullopt};
}

bool isSystemDialog(const std::optional<std::string>& subrole) { return subrole == "AXSystemDialog"; }

}  // namespace

// Who speaks: by name as a picture-in-picture window tells it, or, without
// one, the tiles of the call window that show the speaker's overlay (so of
// two people of one name only the one speaking is).
struct TeamsScraper::Speaking {
  std::set<std::string> names;
  std::vector<platform::AXElement> tiles;

  bool includes(const std::string& name, const AXUIWrapper& tile) const {
    return names.contains(name) || std::find(tiles.begin(), tiles.end(), tile.element()) != tiles.end();
  }
};

// One participant as read from one element, before it is given an id.
struct TeamsScraper::Found {
  MeetingParticipant participant;
  bool isHost = false;
  TopLevel topLevel;
};

std::optional<UiElementSelector> TeamsScraper::participantSelector() const {
  auto remote = texts_.text("calling_aria_has_context_menu");
  auto local = texts_.text("aria_has_context_menu");
  auto me = texts_.text("calling_is_me_video");
  if (!remote || !local || !me) return std::nullopt;
  return S::any(
      {S::i18nTemplate("AXDescription", *remote),
       S::all({S::i18nTemplate("AXDescription", *local), S::i18nTemplate("AXDescription", *me)}),
       S::all({S::eq("AXRole", "AXMenuItem"),
               S::any({S::inArray("AXDOMClassList", kMenuItemClass),
                       S::inArray("AXDOMClassList", kLocalMenuItemClass)}),
               S::negate(S::descendant(3, S::inArray("AXDOMClassList", kSharedContentClass)))})});
}

TeamsScraper::Participants TeamsScraper::scrapeMeetingParticipants(const Element& root) {
  texts_.detectFromDocument(scraping_, root);
  const auto selector = participantSelector();
  if (!selector) {
    logger_.error("Couldn't find participant elements!");
    return {};
  }
  if (!root) return {};
  const auto elements = scraping_.findElements(root, "TEAMS - scrapeMeetingParticipants", *selector, 100);
  const bool compact = isWindowCompact(root);
  const auto speakers = speaking(root, *selector, elements);

  std::vector<Found> found;
  for (const auto& element : elements) {
    if (auto one = participantOf(root, *element, compact, speakers)) found.push_back(std::move(*one));
  }

  assignIds(found);
  auto participants = mergedById(std::move(found));
  logNewSpeakers(participants);
  return participants;
}

// Ids: the local user's key, or the name's key among the people of that name
// in the same window, so a person shown in the call window and in a
// picture-in-picture window is one person while two people of one name in one
// window stay two.
void TeamsScraper::assignIds(std::vector<Found>& found) const {
  const std::string group(kParticipantsGroup);
  std::vector<std::pair<std::optional<platform::AXElement>, std::vector<std::size_t>>> byWindow;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].isHost) continue;
    auto window = std::find_if(byWindow.begin(), byWindow.end(),
                               [&](const auto& w) { return w.first == found[i].topLevel.window; });
    if (window == byWindow.end()) window = byWindow.insert(byWindow.end(), {found[i].topLevel.window, {}});
    window->second.push_back(i);
  }
  for (const auto& [window, indices] : byWindow) {
    std::vector<std::string> names;
    for (auto i : indices) names.push_back(found[i].participant.name);
    const auto keys = remoteKeys(names);
    for (std::size_t k = 0; k < indices.size(); ++k) found[indices[k]].participant.id = ids_(group, keys[k]);
  }
  for (auto& one : found) {
    if (one.isHost) one.participant.id = ids_(group, localUserKey());
    if (one.participant.mixedRect) one.participant.mixedRect->id = static_cast<std::int32_t>(one.participant.id);
  }
}

// Each id once, in the order first seen; a picture-in-picture entry tells who
// speaks.
TeamsScraper::Participants TeamsScraper::mergedById(std::vector<Found> found) {
  std::vector<Found> merged;
  for (auto& one : found) {
    auto kept = std::find_if(merged.begin(), merged.end(),
                             [&](const Found& m) { return m.participant.id == one.participant.id; });
    if (kept == merged.end()) {
      merged.push_back(std::move(one));
    } else if (!isSystemDialog(kept->topLevel.subrole) && isSystemDialog(one.topLevel.subrole)) {
      kept->participant.isActiveSpeaker = one.participant.isActiveSpeaker;
      kept->topLevel.subrole = one.topLevel.subrole;
    }
  }
  Participants participants;
  for (auto& one : merged) participants.emplace_back(std::move(one.participant), one.isHost);
  return participants;
}

TeamsScraper::Speaking TeamsScraper::speaking(const Element& root,
                                              const UiElementSelector& participants, const Elements& elements) {
  const TeamsParticipantNames names(texts_);
  Speaking speaking;
  Elements pips;
  for (const auto& window : scraping_.findElements(root->application(), "TEAMS - PIP discovery",
                                                   S::eq("AXSubrole", "AXSystemDialog"), 2)) {
    if (window->isMinimized()) continue;
    if (scraping_.findElement(window, "TEAMS - PIP roster check", participants, 30) ||
        scraping_.findElement(window, "TEAMS - PIP is-speaking check", isSpeaking(), 30)) {
      pips.push_back(window);
    }
  }
  for (const auto& pip : pips) {
    const S overlayTile = S::all({S::contains("AXDescription", "Context menu"), S::descendant(2, occlusionOverlay())});
    for (const auto& tile : scraping_.findElements(pip, "TEAMS - PIP overlay tile scan", overlayTile, 30)) {
      if (auto description = tile->desc()) speaking.names.insert(names.remoteName(*description));
    }
    for (const auto& group : scraping_.findElements(pip, "TEAMS - PIP is-speaking scan", isSpeaking(), 30)) {
      auto description = group->desc();
      if (!description) continue;
      const auto at = description->find(" is speaking");
      if (at == std::string::npos) continue;
      const std::string who(base::text::trim(std::string_view(*description).substr(0, at)));
      if (!who.empty() && who != "Nobody") speaking.names.insert(names.clean(who));
    }
  }
  if (!pips.empty() || root->isMinimized()) return speaking;
  const auto me = texts_.text("calling_is_me_video");
  for (const auto& element : elements) {
    auto description = element->desc();
    if (!description || (me && description->starts_with(*me)) || isSystemDialog(topLevelOf(*element).subrole)) {
      continue;
    }
    if (!scraping_.findElements(element, "TEAMS - main overlay precompute", S::descendant(2, occlusionOverlay()), 10)
             .empty()) {
      speaking.tiles.push_back(element->element());
    }
  }
  return speaking;
}

std::optional<TeamsScraper::Found> TeamsScraper::participantOf(const Element& root,
                                                               AXUIWrapper& element, bool compact,
                                                               const Speaking& speaking) {
  const TeamsParticipantNames names(texts_);
  const auto classList = element.getAttribute("AXDOMClassList");
  const bool menuItem =
      element.role() == "AXMenuItem" && (holds(classList, kMenuItemClass) || holds(classList, kLocalMenuItemClass));
  Found one;
  one.topLevel = topLevelOf(element);
  MeetingParticipant& p = one.participant;
  if (menuItem) {
    one.isHost = holds(classList, kLocalMenuItemClass);
    const std::string fallback = one.isHost ? TeamsParticipantNames::kLocalUser : TeamsParticipantNames::kUnnamed;
    std::string name(base::text::trim(element.title().value_or(element.label().value_or(""))));
    p.name = name.empty() ? fallback : name;
    p.videoOn = true;
    p.audioOn = true;
  } else {
    auto description = element.desc();
    if (!description) return std::nullopt;
    const bool muted = contains(*description, texts_.text("aria_calling_roster_muted")) &&
                       !contains(*description, texts_.text("aria_calling_roster_unmuted"));
    p.videoOn = !compact && contains(*description, texts_.text("aria_announce_video_on"));
    auto me = texts_.text("calling_is_me_video");
    one.isHost = me && description->starts_with(*me);
    if (one.isHost) {
      p.name = names.localName(*description);
      p.audioOn = !(compact ? isCurrentUserMuted(root) : muted);
    } else {
      p.name = names.remoteName(*description);
      p.audioOn = !muted;
      p.isActiveSpeaker = speaking.includes(p.name, element);
    }
  }
  p.uniqueId = p.name;
  p.mixedRect = singlePrecisionTileRect(element, *root, 0, /*screen=*/false, 5.0F);
  if (!p.mixedRect) {
    logger_.error("No frame found for participant: " + p.name);
    return std::nullopt;
  }
  return one;
}

void TeamsScraper::logNewSpeakers(const Participants& participants) {
  std::set<std::int64_t> now;
  std::vector<std::string> started;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [participant, isHost] : participants) {
      if (!participant.isActiveSpeaker) continue;
      now.insert(participant.id);
      if (!speakers_.contains(participant.id)) started.push_back(participant.name);
    }
    speakers_ = std::move(now);
  }
  for (const auto& name : started) logger_.info("Participant " + name + " is active speaker");
}

}  // namespace plenum
