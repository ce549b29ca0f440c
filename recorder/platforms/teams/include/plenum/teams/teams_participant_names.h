#pragma once
// How Teams names the people of a call: a tile's accessible description is
// the person's name followed by state parts ("Doe, Jane, Muted, Context menu
// is available"); the local user's tile starts with the "Myself video" text
// and may name the network quality before the name. A name can itself hold
// commas ("Doe, Jane"), so it is what remains when the known parts are
// removed from both ends, never the text before the first comma.
//
// Texts are those of the recording's Teams interface language. Stateless
// apart from the texts' reference; thread-safe.

#include <string>
#include <string_view>

namespace plenum {

class LocalizationUtils;

class TeamsParticipantNames {
 public:
  // Given to a tile that names nobody.
  static constexpr const char* kUnnamed = "Participant";
  static constexpr const char* kLocalUser = "Host";

  explicit TeamsParticipantNames(const LocalizationUtils& texts) : texts_(texts) {}

  // Without the trailing markers of unverified or external users ("(external)",
  // the interface's "(Unverified)", ...), compared without regard to case and
  // removed until none is left; trimmed.
  std::string clean(std::string_view name) const;
  // A remote tile's (or speaker overlay's) description: the name without the
  // known state parts at its end, cleaned; kUnnamed when nothing remains.
  std::string remoteName(std::string_view description) const;
  // The local user's tile description: the name after the "Myself video" part
  // (and a network quality part), without the known parts at its end, not
  // cleaned; kLocalUser when nothing remains.
  std::string localName(std::string_view description) const;

 private:
  const LocalizationUtils& texts_;
};

}  // namespace plenum
