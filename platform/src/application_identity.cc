#include "platform/application_identity.h"

#include <array>

#include "base/text.h"

namespace platform {

namespace {

// Each list lives as long as the program (static arrays below).
template <std::size_t N>
using List = std::array<std::string_view, N>;

constexpr List<2> kChromeDesktop{"google-chrome", "com.google.Chrome"};
constexpr List<1> kChromeClass{"google-chrome"};
constexpr List<1> kChromeExe{"/opt/google/chrome/chrome"};
constexpr List<1> kChromeBetaDesktop{"google-chrome-beta"};
constexpr List<1> kChromeBetaExe{"/opt/google/chrome-beta/chrome"};
constexpr List<1> kChromeDevDesktop{"google-chrome-unstable"};
constexpr List<1> kChromeDevExe{"/opt/google/chrome-unstable/chrome"};
constexpr List<1> kChromeTestingClass{"chrome-for-testing"};
constexpr List<2> kChromiumDesktop{"chromium", "chromium-browser"};
constexpr List<2> kChromiumClass{"chromium", "chromium-browser"};
constexpr List<2> kChromiumExe{"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser"};
constexpr List<1> kBraveDesktop{"brave-browser"};
constexpr List<1> kBraveClass{"brave-browser"};
constexpr List<1> kBraveExe{"/opt/brave.com/brave/brave"};
constexpr List<1> kBraveBetaDesktop{"brave-browser-beta"};
constexpr List<1> kBraveBetaExe{"/opt/brave.com/brave-beta/brave"};
constexpr List<1> kBraveNightlyDesktop{"brave-browser-nightly"};
constexpr List<1> kBraveNightlyExe{"/opt/brave.com/brave-nightly/brave"};
constexpr List<1> kEdgeDesktop{"microsoft-edge"};
constexpr List<1> kEdgeClass{"microsoft-edge"};
constexpr List<1> kEdgeExe{"/opt/microsoft/msedge/msedge"};
constexpr List<1> kEdgeBetaDesktop{"microsoft-edge-beta"};
constexpr List<1> kEdgeBetaExe{"/opt/microsoft/msedge-beta/msedge"};
constexpr List<1> kEdgeDevDesktop{"microsoft-edge-dev"};
constexpr List<1> kEdgeDevExe{"/opt/microsoft/msedge-dev/msedge"};
constexpr List<1> kVivaldiDesktop{"vivaldi-stable"};
constexpr List<1> kVivaldiClass{"vivaldi-stable"};
constexpr List<1> kVivaldiExe{"/opt/vivaldi/vivaldi-bin"};
constexpr List<1> kOperaDesktop{"opera"};
constexpr List<1> kOperaClass{"opera"};
constexpr List<1> kOperaExe{"/usr/lib/x86_64-linux-gnu/opera/opera"};
constexpr List<2> kZoomDesktop{"Zoom", "us.zoom.Zoom"};
constexpr List<1> kZoomClass{"zoom"};
constexpr List<1> kZoomExe{"/opt/zoom/zoom"};
constexpr List<1> kTeamsDesktop{"teams-for-linux"};
constexpr List<1> kTeamsClass{"teams-for-linux"};
constexpr List<1> kTeamsExe{"/opt/teams-for-linux/teams-for-linux"};
constexpr List<2> kSlackDesktop{"slack", "com.slack.Slack"};
constexpr List<1> kSlackClass{"slack"};
constexpr List<1> kSlackExe{"/usr/lib/slack/slack"};
constexpr List<2> kFirefoxDesktop{"firefox-esr", "firefox"};
constexpr List<2> kFirefoxClass{"firefox-esr", "firefox"};
constexpr List<2> kFirefoxExe{"/usr/lib/firefox-esr/firefox-esr", "/usr/lib/firefox/firefox"};

const std::array kApplications{
    ApplicationIdentity{"com.google.Chrome", kChromeDesktop, kChromeClass, kChromeExe},
    ApplicationIdentity{"com.google.Chrome.beta", kChromeBetaDesktop, {}, kChromeBetaExe},
    ApplicationIdentity{"com.google.Chrome.dev", kChromeDevDesktop, {}, kChromeDevExe},
    ApplicationIdentity{"com.google.chrome.for.testing", {}, kChromeTestingClass, {}},
    ApplicationIdentity{"org.chromium.Chromium", kChromiumDesktop, kChromiumClass, kChromiumExe},
    ApplicationIdentity{"com.brave.Browser", kBraveDesktop, kBraveClass, kBraveExe},
    ApplicationIdentity{"com.brave.Browser.beta", kBraveBetaDesktop, {}, kBraveBetaExe},
    ApplicationIdentity{"com.brave.Browser.nightly", kBraveNightlyDesktop, {}, kBraveNightlyExe},
    ApplicationIdentity{"com.microsoft.edgemac", kEdgeDesktop, kEdgeClass, kEdgeExe},
    ApplicationIdentity{"com.microsoft.edgemac.Beta", kEdgeBetaDesktop, {}, kEdgeBetaExe},
    ApplicationIdentity{"com.microsoft.edgemac.Dev", kEdgeDevDesktop, {}, kEdgeDevExe},
    ApplicationIdentity{"com.vivaldi.Vivaldi", kVivaldiDesktop, kVivaldiClass, kVivaldiExe},
    ApplicationIdentity{"com.operasoftware.Opera", kOperaDesktop, kOperaClass, kOperaExe},
    ApplicationIdentity{"us.zoom.xos", kZoomDesktop, kZoomClass, kZoomExe},
    ApplicationIdentity{"com.microsoft.teams2", kTeamsDesktop, kTeamsClass, kTeamsExe},
    ApplicationIdentity{"com.tinyspeck.slackmacgap", kSlackDesktop, kSlackClass, kSlackExe},
    ApplicationIdentity{"org.mozilla.firefox", kFirefoxDesktop, kFirefoxClass, kFirefoxExe},
};

// The bundle id of the application whose `names` list holds `name`.
std::optional<std::string> bundleIdListing(std::span<const std::string_view> ApplicationIdentity::*names,
                                           std::string_view name) {
  for (const auto& app : kApplications) {
    for (auto entry : app.*names) {
      if (entry == name) return std::string(app.bundleId);
    }
  }
  return std::nullopt;
}

std::string_view withoutDesktopSuffix(std::string_view id) {
  constexpr std::string_view suffix = ".desktop";
  if (id.size() > suffix.size() && id.substr(id.size() - suffix.size()) == suffix) {
    id.remove_suffix(suffix.size());
  }
  return id;
}

}  // namespace

std::span<const ApplicationIdentity> knownApplications() { return kApplications; }

const ApplicationIdentity* findApplication(std::string_view bundleId) {
  for (const auto& app : kApplications) {
    if (app.bundleId == bundleId) return &app;
  }
  return nullptr;
}

std::optional<std::string> bundleIdForDesktopId(std::string_view desktopId) {
  return bundleIdListing(&ApplicationIdentity::desktopIds, withoutDesktopSuffix(desktopId));
}

std::optional<std::string> bundleIdForWindowClass(std::string_view windowClass) {
  return bundleIdListing(&ApplicationIdentity::windowClasses, base::text::asciiLower(windowClass));
}

std::optional<std::string> bundleIdForExecutable(std::string_view path) {
  return bundleIdListing(&ApplicationIdentity::executables, path);
}

std::optional<std::string> bundleIdForLinuxId(std::string_view id) {
  if (findApplication(id)) return std::string(id);
  if (auto bundle = bundleIdForDesktopId(id)) return bundle;
  if (auto bundle = bundleIdForWindowClass(id)) return bundle;
  return bundleIdForExecutable(id);
}

std::optional<std::string> bundleIdForProcess(const ProcessInfo& process) {
  if (auto bundle = bundleIdForExecutable(process.executable)) return bundle;
  if (!process.applicationId.empty()) return bundleIdForLinuxId(process.applicationId);
  return std::nullopt;
}

}  // namespace platform
