#include "plenum/teams/teams_participant_keys.h"

#include <map>

namespace plenum {
namespace {

// Display names never hold this control character, so a key with it cannot
// be spelt by any name.
constexpr char kSeparator = '\x1f';

}  // namespace

std::string localUserKey() { return std::string("local") + kSeparator; }

std::vector<std::string> remoteKeys(const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  std::map<std::string_view, int> seen;
  for (const auto& name : names) {
    const int rank = ++seen[name];
    std::string key = std::string("remote") + kSeparator + name;
    if (rank > 1) key += kSeparator + std::to_string(rank);
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace plenum
