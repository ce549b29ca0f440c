#pragma once
// The Teams IndexedDB scan behind the stand-in core library's
// kestrel_teams_idb_scan, with the library's calling contract: it reads the
// Teams web client's IndexedDB folders under `root` (a browser data root or
// one browser's config folder, teams_link_search.h), selects the link the
// stored records give, and hands the answer over as
// handOverTeamsIdbAnswer() does (teams_idb_scan_result.h). `flags` is
// unused (callers pass 0). The selection's identity is the link's meeting
// identity (the link itself when it has none), its tier "stale" for a
// meeting that started more than 12 hours before `nowMillis` (or whose start
// is unknown), else "recent". No Teams records: {"selected":null}.
// Negative: a null root, or a buffer and capacity that break the contract.
// Reads files only; thread-safe.

#include <cstdint>

namespace formats {

std::int32_t scanBrowserTeamsData(const char* root, std::int32_t flags, std::int64_t nowMillis, char* buffer,
                                  std::int32_t capacity);

}  // namespace formats
