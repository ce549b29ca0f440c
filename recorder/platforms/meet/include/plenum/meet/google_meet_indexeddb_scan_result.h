#pragma once
// The result of one scan of a browser's Meet IndexedDB folders: the
// registered meetings (possibly none), or no answer this time with a reason.
// A regular value type.

#include <optional>
#include <string>
#include <vector>

#include "plenum/readers/google_meet_indexeddb_result.h"

namespace plenum {

struct GoogleMeetIndexedDBScanResult {
  std::vector<GoogleMeetIndexedDBResult> candidates;  // newest first
  std::optional<std::string> indeterminateReason;     // set: nothing can be concluded

  static GoogleMeetIndexedDBScanResult scanned(std::vector<GoogleMeetIndexedDBResult> candidates) {
    return {std::move(candidates), std::nullopt};
  }
  static GoogleMeetIndexedDBScanResult indeterminate(std::string reason) { return {{}, std::move(reason)}; }

  bool isIndeterminate() const { return indeterminateReason.has_value(); }
  // "candidates(<n>)", "no_rich_creg" or "indeterminate(<reason>)".
  std::string summary() const {
    if (indeterminateReason) return "indeterminate(" + *indeterminateReason + ")";
    if (candidates.empty()) return "no_rich_creg";
    return "candidates(" + std::to_string(candidates.size()) + ")";
  }
  bool operator==(const GoogleMeetIndexedDBScanResult&) const = default;
};

}  // namespace plenum
