#include "plenum/readers/supported_chromium_apps.h"

#include "plenum/utils/test_hooks.h"

namespace plenum {

std::vector<ChromiumAppInfo> chromiumAppsRemapped(const std::function<std::string(const std::string&)>& remap) {
  std::vector<ChromiumAppInfo> apps{
      {"Google Chrome", "com.google.Chrome", "google-chrome", "Google Chrome", "chrome", {"/opt/google/chrome/"}},
      {"Brave", "com.brave.Browser", "BraveSoftware/Brave-Browser", "Brave Browser", "brave", {"/opt/brave.com/brave/"}},
      {"Google Chrome Beta", "com.google.Chrome.beta", "google-chrome-beta", "Google Chrome Beta", "chrome",
       {"/opt/google/chrome-beta/"}},
      {"Microsoft Edge", "com.microsoft.edgemac", "microsoft-edge", "Microsoft Edge", "msedge",
       {"/opt/microsoft/msedge/"}},
      {"Vivaldi", "com.vivaldi.Vivaldi", "vivaldi", "Vivaldi", "vivaldi-bin", {"/opt/vivaldi/"}},
      // Opera's package puts it under the architecture's library folder.
      {"Opera", "com.operasoftware.Opera", "opera", "Opera", "opera", {}},
      {"Chromium", "org.chromium.Chromium", "chromium", "Chromium", "chromium", {"/usr/lib/chromium/"}},
  };
  for (auto& app : apps) {
    auto watched = remap(app.bundleId);
    if (watched == app.bundleId) continue;
    app.bundleId = watched;
    app.processName = std::move(watched);
    app.programFolders.clear();
  }
  return apps;
}

const std::vector<ChromiumAppInfo>& supportedChromiumApps() {
  static const std::vector<ChromiumAppInfo> apps = chromiumAppsRemapped([](const std::string& bundleId) {
    return remapBundleIdForTest(bundleId);
  });
  return apps;
}

}  // namespace plenum
