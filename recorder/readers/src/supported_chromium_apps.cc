#include "plenum/readers/supported_chromium_apps.h"

namespace plenum {

const std::vector<ChromiumAppInfo>& supportedChromiumApps() {
  static const std::vector<ChromiumAppInfo> apps{
      {"Google Chrome", "com.google.Chrome", "google-chrome", "Google Chrome", "chrome"},
      {"Brave", "com.brave.Browser", "BraveSoftware/Brave-Browser", "Brave Browser", "brave"},
      {"Google Chrome Beta", "com.google.Chrome.beta", "google-chrome-beta", "Google Chrome Beta", "chrome"},
      {"Chromium", "org.chromium.Chromium", "chromium", "Chromium", "chromium"},
  };
  return apps;
}

}  // namespace plenum
