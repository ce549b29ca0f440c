#pragma once
// The Chromium-family browsers whose open tabs the meeting detectors read,
// one detector per browser in this order. On Linux each keeps its profiles
// in a folder under browserDataRoot() (~/.config) and runs as a process
// named after its program file. Browsers without a Linux build have no entry.
// Constant data; thread-safe.

#include <string>
#include <vector>

namespace plenum {

struct ChromiumAppInfo {
  std::string name;
  // The browser's id in the host's words.
  std::string bundleId;
  // The profiles' folder under the browser data root.
  std::string applicationFolder;
  // Its name in log lines and queue labels.
  std::string applicationTitle;
  // The file name of its program (the process's application id).
  std::string processName;
};

// Google Chrome, Brave, Google Chrome Beta, Chromium.
const std::vector<ChromiumAppInfo>& supportedChromiumApps();

}  // namespace plenum
