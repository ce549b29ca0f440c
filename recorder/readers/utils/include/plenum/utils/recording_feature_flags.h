#pragma once
// RecordingFeatureFlags: the names of the feature flags switched on for one
// recording, read from the "feature_flags" member of a configuration object
// (one comma-separated text or an array of texts). Any other shape gives the
// empty set. A regular value type.

#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

struct RecordingFeatureFlags {
  RecordingFeatureFlags() = default;
  // `config` is a JSON object; anything else gives the empty set.
  explicit RecordingFeatureFlags(const nlohmann::json& config);

  bool contains(const std::string& flag) const { return flags.count(flag) > 0; }

  std::set<std::string> flags;
  bool operator==(const RecordingFeatureFlags&) const = default;
};

}  // namespace plenum
