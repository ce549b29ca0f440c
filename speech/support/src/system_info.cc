#include "hearken/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/text.h"

namespace hearken {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::text::trim(text)); }

// The value of "key<sep>value" on the first matching line.
std::optional<std::string> field(const std::filesystem::path& file, const std::string& key, char separator) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find(separator);
    if (at == std::string::npos) continue;
    if (trimmed(std::string_view(line).substr(0, at)) == key) return trimmed(std::string_view(line).substr(at + 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> kilobytesField(const std::filesystem::path& file, const std::string& key) {
  auto value = field(file, key, ':');
  if (!value) return std::nullopt;
  try {
    return static_cast<std::uint64_t>(std::stoull(*value)) * 1024;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string systemName(const HostFiles& files) {
  auto name = field(files.osRelease, "PRETTY_NAME", '=');
  std::string text = name ? *name : "Linux";
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  utsname uts{};
  if (uname(&uts) == 0) text += " (kernel " + std::string(uts.release) + ")";
  return text;
}

std::string architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "arm64";
#else
  utsname uts{};
  return uname(&uts) == 0 ? std::string(uts.machine) : "unknown";
#endif
}

}  // namespace

std::optional<std::string> SystemInfo::cpuInfoField(const std::string& name, const HostFiles& files) {
  auto value = field(files.cpuInfo, name, ':');
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> SystemInfo::currentResidentMemoryBytes(const HostFiles& files) {
  return kilobytesField(files.processStatus, "VmRSS");
}

std::optional<std::uint64_t> SystemInfo::peakResidentMemoryBytes(const HostFiles& files) {
  return kilobytesField(files.processStatus, "VmHWM");
}

std::string SystemInfo::formatMemory(std::uint64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char buffer[48];
  if (unit == 0 || value == static_cast<double>(static_cast<std::uint64_t>(value))) {
    std::snprintf(buffer, sizeof buffer, "%.0f %s", value, units[unit]);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, units[unit]);
  }
  return buffer;
}

std::string SystemInfo::summary(const HostFiles& files) {
  std::string chip = cpuInfoField("model name", files)
                         .value_or(cpuInfoField("Hardware", files).value_or(cpuInfoField("Model", files).value_or("UnknownChip")));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  std::string memory = "unknown";
  if (auto total = kilobytesField(files.memInfo, "MemTotal")) memory = formatMemory(*total);
  return systemName(files) + ", arch=" + architecture() + ", chip=" + chip + ", cores=" + std::to_string(online) +
         "/" + std::to_string(configured) + ", mem=" + memory + ", rosetta=false";
}

void SystemInfoReporter::logOnce(const AppLogger& logger, const HostFiles& files) {
  if (didLog_.exchange(true)) return;
  logger.info("Host environment: " + SystemInfo::summary(files));
}

}  // namespace hearken
