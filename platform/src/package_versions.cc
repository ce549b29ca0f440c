#include "platform/package_versions.h"

#include <array>

#include "base/safe_file.h"

namespace platform {
namespace {

constexpr std::uint64_t kMaxStatusBytes = 64ull << 20;
constexpr std::uint64_t kMaxMetainfoBytes = 4ull << 20;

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

struct KnownApplication {
  std::string_view bundleId;
  std::array<std::string_view, 2> debianPackages;
  std::array<std::string_view, 2> flatpakIds;
};

// Bundle ids as the recorder names the applications, with the packages
// their vendors and Debian ship them in.
constexpr KnownApplication kKnown[] = {
    {"us.zoom.xos", {"zoom", ""}, {"us.zoom.Zoom", ""}},
    {"com.google.Chrome", {"google-chrome-stable", ""}, {"com.google.Chrome", ""}},
    {"com.google.Chrome.beta", {"google-chrome-beta", ""}, {"", ""}},
    {"com.brave.Browser", {"brave-browser", ""}, {"com.brave.Browser", ""}},
    {"com.microsoft.edgemac", {"microsoft-edge-stable", ""}, {"com.microsoft.Edge", ""}},
    {"com.vivaldi.Vivaldi", {"vivaldi-stable", ""}, {"com.vivaldi.Vivaldi", ""}},
    {"com.operasoftware.Opera", {"opera-stable", ""}, {"com.opera.Opera", ""}},
    {"org.chromium.Chromium", {"chromium", ""}, {"org.chromium.Chromium", ""}},
    {"com.tinyspeck.slackmacgap", {"slack-desktop", ""}, {"com.slack.Slack", ""}},
};

// An application id is a dotted name of letters, digits, '_' and '-'.
bool plainId(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return id.find("..") == std::string_view::npos;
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

std::string debianUpstreamVersion(std::string_view version) {
  if (auto colon = version.find(':'); colon != std::string_view::npos) version.remove_prefix(colon + 1);
  if (auto dash = version.rfind('-'); dash != std::string_view::npos) version = version.substr(0, dash);
  return std::string(version);
}

std::optional<std::string> appStreamReleaseVersion(std::string_view metainfo) {
  auto releases = metainfo.find("<releases");
  if (releases == std::string_view::npos) return std::nullopt;
  auto release = metainfo.find("<release ", releases);
  if (release == std::string_view::npos) return std::nullopt;
  const auto tagEnd = metainfo.find('>', release);
  if (tagEnd == std::string_view::npos) return std::nullopt;
  const auto tag = metainfo.substr(release, tagEnd - release);
  // The attribute "version" (not one that ends in it), either quote.
  for (auto at = tag.find("version="); at != std::string_view::npos; at = tag.find("version=", at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n')) continue;
    const auto open = at + 8;
    if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) return std::nullopt;
    const auto end = tag.find(tag[open], open + 1);
    if (end == std::string_view::npos || end == open + 1) return std::nullopt;
    return std::string(tag.substr(open + 1, end - open - 1));
  }
  return std::nullopt;
}

std::optional<ApplicationPackages> applicationPackages(std::string_view bundleId) {
  for (const auto& known : kKnown) {
    if (known.bundleId != bundleId) continue;
    ApplicationPackages packages;
    for (auto p : known.debianPackages) {
      if (!p.empty()) packages.debianPackages.emplace_back(p);
    }
    for (auto f : known.flatpakIds) {
      if (!f.empty()) packages.flatpakIds.emplace_back(f);
    }
    return packages;
  }
  return std::nullopt;
}

PackageApplicationVersions::Sources PackageApplicationVersions::systemSources(const std::filesystem::path& home) {
  Sources sources;
  if (!home.empty()) sources.flatpakInstallations.push_back(home / ".local/share/flatpak");
  sources.flatpakInstallations.emplace_back("/var/lib/flatpak");
  return sources;
}

std::optional<ApplicationVersion> PackageApplicationVersions::version(std::string_view bundleId) const {
  auto packages = applicationPackages(bundleId);
  if (!packages) return std::nullopt;
  if (!packages->debianPackages.empty()) {
    if (auto status = base::readUntrusted(sources_.dpkgStatus, kMaxStatusBytes)) {
      for (const auto& package : packages->debianPackages) {
        if (auto found = dpkgInstalledVersion(*status, package)) {
          return ApplicationVersion{debianUpstreamVersion(*found), std::nullopt};
        }
      }
    }
  }
  for (const auto& id : packages->flatpakIds) {
    if (!plainId(id)) continue;
    for (const auto& installation : sources_.flatpakInstallations) {
      const auto share = installation / "app" / id / "current/active/files/share";
      for (const auto& file : {share / "metainfo" / (id + ".metainfo.xml"), share / "appdata" / (id + ".appdata.xml")}) {
        auto text = base::readUntrusted(file, kMaxMetainfoBytes);
        if (!text) continue;
        if (auto found = appStreamReleaseVersion(*text)) return ApplicationVersion{*found, std::nullopt};
      }
    }
  }
  return std::nullopt;
}

}  // namespace platform
