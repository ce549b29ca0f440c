#pragma once
// Where the heap profiler writes its journal while memory profiling is
// armed: a private folder (mode 0700) on disk. The runtime folder is a
// tmpfs of a tenth of the machine's memory on many systems, too small to
// hold a journal and the wrong place for it (every byte there is memory).
//
// The root is <cache>/plenum, where <cache> is $XDG_CACHE_HOME, else
// $HOME/.cache; where neither can be had, /var/tmp/plenum-<uid> (kept
// across reboots, unlike /tmp). Each arming journals in a new folder of its
// own in the root, "heap-journal-<pid>-<6 random characters>", and holds a
// lock (flock) on the file "lock" in it for as long as the folder is in
// use. A folder's owner is judged by that lock alone, never by a pid:
// processes in other PID namespaces and sandboxes that share the cache
// folder have pids of their own, and pids are reused. A folder is made and
// locked, and a folder's lock is tried, under the lock of the root's file
// "heap-journals.lock", so that no one sees a new folder before its lock is
// held. Thread-safe.

#include <filesystem>
#include <optional>
#include <vector>

#include "base/os_error.h"
#include "base/unique_fd.h"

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

// A journal folder in use: its lock is held while the object lives. Move-only.
class HeapJournalFolder {
 public:
  static constexpr const char* kLockFileName = "lock";

  // Makes a new private folder in `root` and takes its lock.
  static base::OsResult<HeapJournalFolder> make(const std::filesystem::path& root);

  const std::filesystem::path& path() const { return path_; }
  // What the folder holds besides its lock file: the journal.
  std::vector<std::filesystem::path> journalFiles() const;

 private:
  HeapJournalFolder(std::filesystem::path path, base::UniqueFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}

  std::filesystem::path path_;
  base::UniqueFd lock_;
};

// The journal folders in `root` that no one holds: their lock can be taken,
// or they have no lock file. (Their owners ended while armed.)
std::vector<std::filesystem::path> abandonedHeapJournals(const std::filesystem::path& root);

}  // namespace plenum
