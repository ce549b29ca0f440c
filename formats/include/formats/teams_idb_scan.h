#pragma once
// The Teams IndexedDB scan behind the stand-in core library's
// kestrel_teams_idb_scan: reads the Teams web client's IndexedDB folders
// under `root` (a browser data root or one browser's config folder,
// teams_link_search.h) and selects the link the stored records give. The
// selection's identity is the link's meeting identity (the link itself when
// it has none), its tier "stale" for a meeting that started more than 12
// hours before `now` (or whose start is unknown), else "recent". No Teams
// records: no selection. Reads files only; thread-safe.

#include <filesystem>

#include "base/clock.h"
#include "formats/teams_idb_scan_result.h"

namespace formats {

TeamsIdbScanResult scanTeamsIndexedDB(const std::filesystem::path& root, base::SystemTime now);

}  // namespace formats
