#pragma once
// Where the heap profiler writes its journal while memory profiling is
// armed: a private folder (mode 0700) on disk. The runtime folder is a
// tmpfs of a tenth of the machine's memory on many systems, too small to
// hold a journal and the wrong place for it (every byte there is memory).
//
// The root is <cache>/plenum, where <cache> is $XDG_CACHE_HOME, else
// $HOME/.cache; where neither can be had, /var/tmp/plenum-<uid> (kept
// across reboots, unlike /tmp). Each process journals in a folder of its
// own in the root, "heap-journal-<pid>". Thread-safe.

#include <filesystem>
#include <optional>
#include <vector>

#include "base/os_error.h"

namespace plenum {

struct HeapJournalLocations {
  // Used when absolute.
  std::optional<std::filesystem::path> cacheHome;  // $XDG_CACHE_HOME
  std::optional<std::filesystem::path> home;       // $HOME
  std::filesystem::path sharedTemp = "/var/tmp";

  static HeapJournalLocations fromEnvironment();
};

// The root, made when missing. Refuses (as base::ensurePrivateDirectory
// does) a folder that is a link, someone else's or open to others.
base::OsResult<std::filesystem::path> heapJournalRoot(const HeapJournalLocations& locations);

// This process's folder in `root`, made when missing and checked as private.
// What an earlier arming left there stays: the caller empties it.
base::OsResult<std::filesystem::path> heapJournalFolder(const std::filesystem::path& root);

// The journal folders in `root` of processes that no longer run (one that
// ended while armed leaves its journal behind).
std::vector<std::filesystem::path> abandonedHeapJournals(const std::filesystem::path& root);

}  // namespace plenum
