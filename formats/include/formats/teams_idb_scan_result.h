#pragma once
// The answer of a Teams IndexedDB scan (teams_idb_scan.h) as the core
// library hands it over: the UTF-8 JSON text of a TeamsIdbScanResult,
//   {"selected": null | {"url", "identity", "viaLiveState"[, "tier"][, "isOngoing"]}
//    [, "ongoing": bool]}
// The encoder (the library's side) and the decoder (the recorder's) live
// together so that both sides speak the same form. Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace formats {

struct TeamsIdbSelectedUrl {
  std::string url;
  std::string identity;
  bool viaLiveState = false;
  std::optional<std::string> tier;  // "recent" or "stale" from our scan
  std::optional<bool> isOngoing;
  bool operator==(const TeamsIdbSelectedUrl&) const = default;
};

struct TeamsIdbScanResult {
  std::optional<TeamsIdbSelectedUrl> selected;
  std::optional<bool> ongoing;
  bool operator==(const TeamsIdbScanResult&) const = default;
};

// Stored text that is not UTF-8 is written with U+FFFD in its place.
std::string encodeTeamsIdbScanResult(const TeamsIdbScanResult& result);

// Decodes an answer's text, which must be well-formed UTF-8; unknown keys
// are ignored. On failure `error` says why ("keyNotFound: \"identity\"" for
// a selection without its identity).
std::optional<TeamsIdbScanResult> decodeTeamsIdbScanResult(std::string_view json, std::string& error);

}  // namespace formats
