// The display locks a test desktop leaves behind, in a folder of locks as X
// servers write them.
#include "testing/display_locks.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "base/unique_fd.h"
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

// An abstract socket of this process, named `name`, listening; closed with
// the object.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& name) : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path + 1, name.data(), name.size());  // abstract: a leading zero byte
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    listening_ = socket_.isValid() && ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&where), length) == 0 &&
                 ::listen(socket_.get(), 1) == 0;
  }
  bool listening() const { return listening_; }

 private:
  base::UniqueFd socket_;
  bool listening_ = false;
};

// The displays a server serves are those whose X sockets it holds open: a
// compositor holds two, and their locks name it.
TEST(DisplayLocks, TheDisplaysOfAServerAreThoseWhoseSocketsItHolds) {
  // Display numbers no X server of a test takes.
  const int first = 60000 + ::getpid() % 1000;
  std::vector<int> served;
  {
    ListeningSocket display("/tmp/.X11-unix/X" + std::to_string(first));
    ListeningSocket own("/tmp/.X11-unix/X" + std::to_string(first + 1));
    ListeningSocket other("/tmp/.other-unix/X" + std::to_string(first + 2));
    ASSERT_TRUE(display.listening() && own.listening() && other.listening());
    served = qmtest::displaysServedBy(::getpid());
  }
  EXPECT_NE(std::find(served.begin(), served.end(), first), served.end());
  EXPECT_NE(std::find(served.begin(), served.end(), first + 1), served.end());
  EXPECT_EQ(std::find(served.begin(), served.end(), first + 2), served.end());
  const auto after = qmtest::displaysServedBy(::getpid());
  EXPECT_EQ(std::find(after.begin(), after.end(), first), after.end());
}

}  // namespace
