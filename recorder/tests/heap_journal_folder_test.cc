// Where the heap profiler's journal goes: the cache folder, else the shared
// folder on disk that outlives a reboot.

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace plenum
