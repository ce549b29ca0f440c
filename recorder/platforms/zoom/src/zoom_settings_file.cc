#include "plenum/zoom/zoom_settings_file.h"

#include <cerrno>
#include <vector>

#include "base/safe_file.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

// One line of the settings text: its content and its ending ("\n", "\r\n"
// or nothing on a last line without one).
struct SettingsLine {
  std::string_view content;
  std::string_view ending;
};

std::vector<SettingsLine> settingsLines(std::string_view text) {
  std::vector<SettingsLine> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    std::string_view ending;
    if (newline != std::string_view::npos) {
      const bool crlf = !line.empty() && line.back() == '\r';
      if (crlf) line.remove_suffix(1);
      ending = text.substr(line.size(), crlf ? 2 : 1);
    }
    lines.push_back({line, ending});
    text.remove_prefix(line.size() + ending.size());
  }
  return lines;
}

std::optional<std::string_view> settingOnLine(std::string_view line, std::string_view key) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos || line.substr(0, equals) != key) return std::nullopt;
  return line.substr(equals + 1);
}

}  // namespace

fs::path zoomSettingsFile(const fs::path& home) { return home / ".config" / "zoomus.conf"; }

std::optional<std::string> zoomSetting(std::string_view text, std::string_view key) {
  for (const auto& line : settingsLines(text)) {
    if (auto value = settingOnLine(line.content, key)) return std::string(*value);
  }
  return std::nullopt;
}

std::string withZoomSetting(std::string_view text, std::string_view key, std::string_view value) {
  const std::string setting = std::string(key) + "=" + std::string(value);
  auto lines = settingsLines(text);
  bool found = false;
  std::string edited;
  for (const auto& line : lines) {
    const bool ours = settingOnLine(line.content, key).has_value();
    found = found || ours;
    edited += ours ? std::string_view(setting) : line.content;
    edited += line.ending;
  }
  if (found) return edited;

  // A new line: after the "[General]" header, else first.
  std::size_t at = 0;
  std::string_view ending = lines.empty() || lines.front().ending.empty() ? "\n" : lines.front().ending;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (lines[index].content != "[General]") continue;
    if (!lines[index].ending.empty()) ending = lines[index].ending;
    at = index + 1;
    break;
  }
  std::string result;
  for (std::size_t index = 0; index <= lines.size(); ++index) {
    if (index == at) {
      // A header that ends the text without a line break gets one.
      if (index > 0 && lines[index - 1].ending.empty()) result += ending;
      result += setting;
      result += ending;
    }
    if (index < lines.size()) {
      result += lines[index].content;
      result += lines[index].ending;
    }
  }
  return result;
}

bool enableZoomMemlog(const fs::path& home, const PlenumLogger& logger) {
  const fs::path path = zoomSettingsFile(home);
  auto fail = [&](const std::string& reason) {
    logger.error("Error setting Zoom memlog preference: " + reason);
    return false;
  };
  auto text = base::readUntrusted(path, kZoomSettingsCap);
  if (!text) {
    if (text.error().errorNumber == ENOENT) return fail("Zoom's settings file " + path.string() + " does not exist");
    return fail(text.error().message);
  }
  if (zoomSetting(*text, kZoomMemlogSwitch) != "true") {
    std::error_code error;
    const auto permissions = fs::status(path, error).permissions();
    if (error) return fail("stat " + path.string() + ": " + error.message());
    const auto mode = static_cast<mode_t>(permissions & fs::perms::all);
    auto written = base::replaceAtomically(path, withZoomSetting(*text, kZoomMemlogSwitch, "true"), mode);
    if (!written) return fail(written.error().message);
  }
  logger.info("Set Zoom memlog preference");
  return true;
}

}  // namespace plenum
