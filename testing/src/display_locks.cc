#include "testing/display_locks.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace qmtest {

namespace {

// The display number of a lock file's name (".X12-lock"), or -1.
int displayOfLock(std::string_view name) {
  constexpr std::string_view prefix = ".X";
  constexpr std::string_view suffix = "-lock";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return -1;
  }
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc{} && end == digits.data() + digits.size() ? number : -1;
}

// The process id a lock names ("%10d\n"), or -1.
pid_t serverOfLock(const std::filesystem::path& lock) {
  std::ifstream file(lock);
  long pid = -1;
  return file >> pid ? static_cast<pid_t>(pid) : -1;
}

// Whether a server accepts connections on the display's abstract socket.
bool displayServed(int number) {
  base::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.isValid()) return true;  // cannot tell: leave it
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  std::memcpy(where.sun_path + 1, name.data(), name.size());  // abstract: a leading zero byte
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&where), length) == 0) return true;
  return errno != ECONNREFUSED;
}

}  // namespace

void removeDisplayLock(int display, pid_t server, const std::filesystem::path& folder) {
  const auto lock = folder / (".X" + std::to_string(display) + "-lock");
  std::error_code ignored;
  if (serverOfLock(lock) == server) std::filesystem::remove(lock, ignored);
}

std::vector<int> displaysServedBy(pid_t server) {
  // The socket inodes among the server's descriptors ("socket:[123]").
  std::set<std::string> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
    if (!unreadable && target.starts_with("socket:[") && target.ends_with("]")) {
      sockets.insert(target.substr(8, target.size() - 9));
    }
  }
  // "Num RefCount Protocol Flags Type St Inode Path", one socket a line.
  std::set<int> displays;
  constexpr std::string_view prefix = "@/tmp/.X11-unix/X";
  std::ifstream table("/proc/net/unix");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, references, protocol, flags, type, state, inode, path;
    if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path) ||
        !sockets.count(inode) || !path.starts_with(prefix)) {
      continue;
    }
    int display = -1;
    const auto [end, failed] = std::from_chars(path.data() + prefix.size(), path.data() + path.size(), display);
    if (failed == std::errc{} && end == path.data() + path.size()) displays.insert(display);
  }
  return {displays.begin(), displays.end()};
}


void removeAbandonedDisplayLocks() {
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kDisplayLockFolder, error)) {
    const int number = displayOfLock(entry.path().filename().string());
    if (number < 0) continue;
    std::error_code ignored;
    const auto written = std::filesystem::last_write_time(entry.path(), ignored);
    if (ignored || now - written < std::chrono::minutes(1) || displayServed(number)) continue;
    std::filesystem::remove(entry.path(), ignored);
    std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(number), ignored);
  }
}

}  // namespace qmtest
