#include "plenum/teams/teams_participant_names.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/text.h"
#include "plenum/teams/localization_utils.h"

namespace plenum {

namespace {

using base::text::foldCase;
using base::text::trim;

// The state parts that follow a name in a tile's description.
constexpr const char* kTrailingKeys[] = {
    "aria_calling_roster_muted",          "aria_calling_roster_unmuted",        "aria_has_context_menu",
    "calling_aria_has_context_menu",      "aria_announce_video_on",             "calling_aria_network_strength_good",
    "calling_aria_network_strength_bad",  "calling_aria_network_strength_poor",
};
constexpr const char* kNetworkKeys[] = {"calling_aria_network_strength_good", "calling_aria_network_strength_bad",
                                        "calling_aria_network_strength_poor"};

std::vector<std::string> parts(std::string_view description) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const auto comma = description.find(',', start);
    out.emplace_back(trim(description.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                      : comma - start)));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

bool isText(const LocalizationUtils& texts, std::string_view part, std::string_view key) {
  auto text = texts.text(key);
  return text && foldCase(trim(*text)) == foldCase(part);
}

template <std::size_t N>
bool isAnyOf(const LocalizationUtils& texts, std::string_view part, const char* const (&keys)[N]) {
  return std::any_of(std::begin(keys), std::end(keys), [&](const char* key) { return isText(texts, part, key); });
}

// parts[from..] without the known state parts at the end, joined again.
std::string nameOf(const LocalizationUtils& texts, const std::vector<std::string>& all, std::size_t from) {
  std::size_t end = all.size();
  while (end > from && isAnyOf(texts, all[end - 1], kTrailingKeys)) --end;
  std::string name;
  for (std::size_t i = from; i < end; ++i) {
    if (i > from) name += ", ";
    name += all[i];
  }
  return std::string(trim(name));
}

// `text` without its shortest ending that equals `ending` without regard to
// case; none when it does not end so.
std::optional<std::string> withoutEnding(std::string_view text, std::string_view ending) {
  const std::string folded = foldCase(ending);
  for (std::size_t cut = text.size(); cut-- > 0;) {
    if (foldCase(text.substr(cut)) == folded) return std::string(text.substr(0, cut));
  }
  return std::nullopt;
}

}  // namespace

std::string TeamsParticipantNames::clean(std::string_view name) const {
  std::vector<std::string> markers{"unfamiliar", "unverified", "(external)", "(unverified)", "external"};
  if (auto postfix = texts_.text("unverified_user_postfix")) markers.push_back(*postfix);
  std::string cleaned(trim(name));
  for (bool removed = true; removed;) {
    removed = false;
    for (const auto& marker : markers) {
      if (marker.empty()) continue;
      if (auto shorter = withoutEnding(cleaned, marker)) {
        cleaned = std::string(trim(*shorter));
        removed = true;
      }
    }
  }
  return cleaned;
}

std::string TeamsParticipantNames::remoteName(std::string_view description) const {
  std::string name = clean(nameOf(texts_, parts(description), 0));
  return name.empty() ? kUnnamed : name;
}

std::string TeamsParticipantNames::localName(std::string_view description) const {
  const auto all = parts(description);
  if (all.size() <= 1) return kLocalUser;
  const std::size_t from = all.size() > 2 && isAnyOf(texts_, all[1], kNetworkKeys) ? 2 : 1;
  std::string name = nameOf(texts_, all, from);
  return name.empty() ? kLocalUser : name;
}

}  // namespace plenum
