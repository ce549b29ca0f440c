#include "testing/kestrel_trace.h"

#include <algorithm>
#include <fstream>
#include <regex>

#include "testing/core_script.h"
#include "testing/file_lines.h"

namespace qmtest {

std::vector<std::string> KestrelTrace::lines() const { return fileLines(file_); }

std::size_t KestrelTrace::count(const std::string& entry) const {
  const auto all = lines();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), entry));
}

std::size_t KestrelTrace::countStarting(const std::string& prefix) const {
  std::size_t n = 0;
  for (const auto& line : lines()) n += line.rfind(prefix, 0) == 0;
  return n;
}

std::optional<std::string> KestrelTrace::lastAfter(const std::string& prefix, const std::string& suffix) const {
  std::optional<std::string> last;
  for (const auto& line : lines()) {
    if (line.rfind(prefix, 0) == 0 && line.ends_with(suffix)) last = line.substr(prefix.size());
  }
  return last;
}

std::int64_t KestrelTrace::mostCounted(const std::string& name) const {
  const std::string prefix = name + " x";
  std::int64_t most = 0;
  for (const auto& line : lines()) {
    if (line.rfind(prefix, 0) == 0) most = std::max<std::int64_t>(most, std::stoll(line.substr(prefix.size())));
  }
  return most;
}

std::int64_t KestrelTrace::total(const std::string& name) const {
  const std::string prefix = name + " x";
  std::int64_t all = 0;
  for (const auto& line : lines()) {
    if (line == name) ++all;
    if (line.rfind(prefix, 0) == 0) all += std::stoll(line.substr(prefix.size()));
  }
  return all;
}

std::map<std::string, std::int32_t> KestrelTrace::participants(std::string* host) const {
  static const std::regex joined(R"(participant (-?\d+) (.+?)( host)?)");
  std::map<std::string, std::int32_t> ids;
  for (const auto& line : lines()) {
    std::smatch m;
    if (!std::regex_match(line, m, joined) || m[2] == "Host" || m[2] == "Guest") continue;
    ids[m[2]] = std::stoi(m[1]);
    if (host && m[3].matched) *host = m[2];
  }
  return ids;
}

StandInCore::StandInCore(const std::filesystem::path& folder, const std::vector<nlohmann::json>& steps)
    : script(folder / "script.jsonl"), trace(folder / "trace.txt"), debugFiles(folder / "debug-files") {
  std::ofstream(script) << scriptLines(steps);
  std::filesystem::create_directories(debugFiles);
}

std::map<std::string, std::string> StandInCore::environment() const {
  return {{"KESTREL_SCRIPT", script.string()},
          {"KESTREL_TRACE", trace.file().string()},
          {"KESTREL_DEBUG_FILES", debugFiles.string()}};
}

}  // namespace qmtest
