// The display locks a test desktop leaves behind, in a folder of locks as X
// servers write them.
#include "testing/display_locks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "testing/temp_dir.h"

namespace {

// The locks of `folder`, by display, with the process id each names.
std::map<int, std::string> locksIn(const qmtest::TempDir& folder) {
  std::map<int, std::string> locks;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    int display = -1;
    if (std::sscanf(entry.path().filename().c_str(), ".X%d-lock", &display) != 1) continue;
    std::ifstream file(entry.path());
    locks[display] = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return locks;
}

// Tests run in PID namespaces of their own, where the same small process
// ids name the servers of parallel tests: an ended session's server takes
// only the lock of its own display with it, and only while that names it.
TEST(DisplayLocks, AnEndedSessionRemovesOnlyItsOwnDisplaysLockWhileItNamesItsServer) {
  qmtest::TempDir folder;
  const auto lock = [](int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return std::string(text);
  };
  folder.write(".X5-lock", lock(7));   // this session's server, pid 7, ended
  folder.write(".X6-lock", lock(7));   // a parallel test's server, pid 7 in its namespace
  folder.write(".X8-lock", lock(12));  // another server
  folder.write(".X9-lock", lock(31));  // display 9, which this session held once, taken by another server since
  folder.write("X5-lock", lock(7));    // not named as a lock

  qmtest::removeDisplayLock(5, 7, folder.path());
  qmtest::removeDisplayLock(9, 7, folder.path());
  qmtest::removeDisplayLock(10, 7, folder.path());  // no lock: nothing to do

  EXPECT_EQ(locksIn(folder), (std::map<int, std::string>{{6, lock(7)}, {8, lock(12)}, {9, lock(31)}}));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "X5-lock"));
}

}  // namespace
