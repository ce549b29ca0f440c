#pragma once
// ZoomScrapingManifest: which scraping script the Zoom scraper runs for each
// client version. The manifest is a JSON object of texts: each key is a
// client version exactly as the installed package reports it, or "latest";
// each value is the script's base name (without ".js"). A value may pin the
// script's checksum as "<base name>@sha256:<64 hex digits>"; the script must
// then match it before it may run. Base names are plain file names
// (letters, digits, ".", "-" and "_", no leading "."), since they end up in
// a file path and an address. Pure; thread-safe.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace plenum {

struct ZoomScriptPin {
  std::string name;                   // base name, without ".js"
  std::optional<std::string> sha256;  // lower-case hex, when the manifest pins one
  bool operator==(const ZoomScriptPin&) const = default;
};

struct ZoomScrapingManifest {
  // Whether the document was an object of texts (else it counts as empty).
  bool wellFormed = false;
  std::map<std::string, ZoomScriptPin> entries;
  // Keys whose value names no script the way described above.
  std::vector<std::string> unusable;

  // The entry for `version` (for "latest" without one), else the "latest" one.
  std::optional<ZoomScriptPin> scriptFor(const std::optional<std::string>& version) const;
};

// "<name>" or "<name>@sha256:<hex>" as a pin; none when malformed.
std::optional<ZoomScriptPin> parseZoomScriptPin(std::string_view value);

// Fails with "script.manifest" when the text is not JSON.
base::Result<ZoomScrapingManifest> parseZoomScrapingManifest(std::string_view text);

}  // namespace plenum
