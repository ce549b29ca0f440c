// Where the heap profiler's journal goes: the cache folder, else the shared
// folder on disk that outlives a reboot.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "plenum/logging/heap_journal_folder.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

TEST(HeapJournalFolder, TheRootIsAPrivateFolderInTheCacheElseInTheSharedTemporaryFolder) {
  qmtest::TempDir temp;
  const fs::path file = temp.write("file", "not a folder");
  const fs::path shared = temp / ("shared/plenum-" + std::to_string(::geteuid()));
  fs::create_directory(temp / "shared");
  struct Case {
    std::optional<fs::path> cacheHome, home;
    fs::path expected;
  };
  const Case cases[] = {
      {temp / "cache", temp / "home", temp / "cache/plenum"},
      {std::nullopt, temp / "home", temp / "home/.cache/plenum"},
      {std::nullopt, std::nullopt, shared},
      {file / "cache", std::nullopt, shared},  // the cache cannot be made
  };
  for (const auto& c : cases) {
    auto root = heapJournalRoot({c.cacheHome, c.home, temp / "shared"});
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(*root, c.expected);
    EXPECT_EQ(fs::status(*root).permissions(), fs::perms::owner_all) << *root;
  }
}

// Whose a journal folder is, is told by its lock alone: pids repeat across
// PID namespaces and sandboxes that share the cache folder, and over time.
TEST(HeapJournalFolder, AFolderWhoseLockCanBeTakenIsAbandonedWhateverPidItsNameTells) {
  qmtest::TempDir root;
  auto made = HeapJournalFolder::make(root.path());
  ASSERT_TRUE(made) << made.error().message;
  auto again = HeapJournalFolder::make(root.path());  // a second arming, or a process with the same pid elsewhere
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(made->path(), again->path());
  EXPECT_EQ(made->path().filename().string().rfind("heap-journal-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(fs::status(made->path()).permissions(), fs::perms::owner_all);
  std::ofstream(made->path() / "plenum-heap.0001.heap") << "journal";
  EXPECT_EQ(made->journalFiles(), std::vector<fs::path>{made->path() / "plenum-heap.0001.heap"});

  const fs::path ended = [&] {  // its owner ended while armed
    auto folder = HeapJournalFolder::make(root.path());
    return folder->path();
  }();
  // Named after a process that runs (pid 1), but no one holds it.
  const fs::path namedAfterARunningProcess = root / "heap-journal-1-abcdef";
  fs::create_directory(namedAfterARunningProcess);
  std::ofstream(namedAfterARunningProcess / "lock");
  // Without a lock file: left by an earlier version.
  const fs::path withoutLock = root / ("heap-journal-" + std::to_string(::getppid()));
  fs::create_directory(withoutLock);
  // Held by a process whose pid means nothing here (another PID namespace).
  const fs::path heldElsewhere = root / "heap-journal-2147483647-abcdef";
  fs::create_directory(heldElsewhere);
  const int lock = ::open((heldElsewhere / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  fs::create_directory(root / "not-a-journal");

  auto abandoned = abandonedHeapJournals(root.path());
  std::sort(abandoned.begin(), abandoned.end());
  std::vector<fs::path> expected{ended, namedAfterARunningProcess, withoutLock};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(abandoned, expected);
  ::close(lock);
}

}  // namespace
}  // namespace plenum
