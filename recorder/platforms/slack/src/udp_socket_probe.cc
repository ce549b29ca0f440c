#include "plenum/slack/udp_socket_probe.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace plenum {
namespace {

// "0000…0000:0000": an unset address and port, of any width.
bool isUnsetEndpoint(std::string_view endpoint) {
  const auto colon = endpoint.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == endpoint.size()) return false;
  return endpoint.find_first_not_of("0:") == std::string_view::npos;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    result.push_back(line.substr(start, end - start));
    at = end;
  }
  return result;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The socket inodes among a process's descriptors; none when its
// descriptor folder cannot be read.
std::optional<std::set<std::uint64_t>> socketInodes(const std::filesystem::path& fdFolder) {
  std::error_code error;
  std::filesystem::directory_iterator it(fdFolder, error);
  if (error) return std::nullopt;
  std::set<std::uint64_t> inodes;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
    constexpr std::string_view kPrefix = "socket:[";
    if (linkError || target.rfind(kPrefix, 0) != 0 || target.back() != ']') continue;
    if (auto inode = parseNumber(std::string_view(target).substr(kPrefix.size(), target.size() - kPrefix.size() - 1)))
      inodes.insert(*inode);
  }
  return inodes;
}

class ProcUdpSocketProbe final : public UdpSocketProbe {
 public:
  explicit ProcUdpSocketProbe(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

  base::Result<bool> holdsUnconnectedUdpSocket(const std::vector<int>& pids) override {
    if (pids.empty()) return false;
    bool readAny = false;
    for (int pid : pids) {
      const auto folder = procRoot_ / std::to_string(pid);
      auto sockets = socketInodes(folder / "fd");
      if (!sockets) continue;
      bool readTable = false;
      for (const char* table : {"udp", "udp6"}) {
        auto text = readFile(folder / "net" / table);
        if (!text) continue;
        readTable = true;
        for (auto inode : parseUnconnectedUdpInodes(*text)) {
          if (sockets->count(inode)) return true;
        }
      }
      readAny = readAny || readTable;
    }
    if (!readAny) {
      return base::failure("udp.unreadable", "cannot read the descriptors or UDP tables of process " +
                                                 std::to_string(pids.front()) + " under " + procRoot_.string());
    }
    return false;
  }

 private:
  const std::filesystem::path procRoot_;
};

}  // namespace

std::set<std::uint64_t> parseUnconnectedUdpInodes(std::string_view table) {
  std::set<std::uint64_t> inodes;
  while (!table.empty()) {
    const auto newline = table.find('\n');
    const std::string_view line = table.substr(0, newline);
    table = newline == std::string_view::npos ? std::string_view() : table.substr(newline + 1);
    // sl local_address rem_address st tx:rx tr:tm retrnsmt uid timeout inode ...
    const auto columns = fields(line);
    if (columns.size() < 10 || columns[0].empty() || columns[0].back() != ':') continue;
    if (!isUnsetEndpoint(columns[2])) continue;
    if (auto inode = parseNumber(columns[9]); inode && *inode != 0) inodes.insert(*inode);
  }
  return inodes;
}

std::shared_ptr<UdpSocketProbe> makeProcUdpSocketProbe(std::filesystem::path procRoot) {
  return std::make_shared<ProcUdpSocketProbe>(std::move(procRoot));
}

}  // namespace plenum
