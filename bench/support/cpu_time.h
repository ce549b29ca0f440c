#pragma once
// CPU time for the benchmarks that report a process's CPU use: user plus
// system seconds of this process, and of another running one.

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// User plus system time of this process, all threads.
inline double ownCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Fields 3 onwards of /proc/<pid>/stat (field 3 first); empty when it
// cannot be read.
inline std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: fields are counted after its ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return {};
  std::istringstream stream(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) fields.push_back(field);
  return fields;
}

// User plus system time of a running process, from /proc/<pid>/stat; 0 when
// it cannot be read.
inline double processCpuSeconds(pid_t pid) {
  const auto fields = statFields(pid);
  if (fields.size() < 13) return 0;
  const unsigned long long utime = std::stoull(fields[11]), stime = std::stoull(fields[12]);
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The same for a process and every process below it that is running now.
inline double processTreeCpuSeconds(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = statFields(static_cast<pid_t>(std::stol(name)));
    if (fields.size() >= 2) parents[static_cast<pid_t>(std::stol(name))] = static_cast<pid_t>(std::stol(fields[1]));
  }
  double total = 0;
  for (const auto& [pid, parent] : parents) {
    pid_t current = pid;
    for (int depth = 0; depth < 64 && current > 1 && current != root; ++depth) {
      auto it = parents.find(current);
      current = it == parents.end() ? 0 : it->second;
    }
    if (current == root) total += processCpuSeconds(pid);
  }
  return total;
}

}  // namespace bench
