#include "plenum/zoom/zoom_client_version.h"

#include "base/safe_file.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

namespace {

constexpr std::uint64_t kMaxStatusBytes = 64ull << 20;

// The value of a "Field: value" line, or none.
std::optional<std::string_view> fieldValue(std::string_view line, std::string_view field) {
  if (line.size() <= field.size() || line.substr(0, field.size()) != field || line[field.size()] != ':') {
    return std::nullopt;
  }
  auto value = line.substr(field.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
  return value;
}

}  // namespace

std::optional<std::string> dpkgInstalledVersion(std::string_view statusText, std::string_view package) {
  // Stanzas are separated by empty lines; continuation lines start with a space.
  bool thisPackage = false;
  bool installed = false;
  std::optional<std::string> version;
  auto finish = [&]() -> std::optional<std::string> {
    auto found = thisPackage && installed && version && !version->empty() ? version : std::nullopt;
    thisPackage = installed = false;
    version.reset();
    return found;
  };
  std::size_t start = 0;
  while (start <= statusText.size()) {
    auto end = statusText.find('\n', start);
    if (end == std::string_view::npos) end = statusText.size();
    auto line = statusText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (auto found = finish()) return found;
    } else if (auto name = fieldValue(line, "Package")) {
      thisPackage = *name == package;
    } else if (auto status = fieldValue(line, "Status")) {
      installed = status->size() >= 10 && status->substr(status->size() - 10) == " installed";
    } else if (auto value = fieldValue(line, "Version")) {
      version = std::string(*value);
    }
    if (end == statusText.size()) break;
    start = end + 1;
  }
  return finish();
}

std::optional<std::string> readZoomClientVersion(const std::filesystem::path& statusFile, const PlenumLogger& logger) {
  auto text = base::readUntrusted(statusFile, kMaxStatusBytes);
  auto version = text ? dpkgInstalledVersion(*text, kZoomPackage) : std::nullopt;
  if (!version) {
    logger.error("Zoom bundle not found at path: " + statusFile.string() + " (package " + std::string(kZoomPackage) + ")");
  }
  return version;
}

}  // namespace plenum
