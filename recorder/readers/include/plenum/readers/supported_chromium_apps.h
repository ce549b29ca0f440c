#pragma once
// The Chromium-family browsers whose open tabs the meeting detectors read,
// one detector per browser in this order. On Linux each keeps its profiles
// in a folder under browserDataRoot() (~/.config) and runs as a process
// named after its program file; its desktop-file ids and program paths are
// in platform's application table under its bundle id. Browsers without a
// Linux build have no entry. Constant data; thread-safe.

#include <functional>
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
  // The folders its program is installed in: browsers that share a program
  // name (Google Chrome and Chrome Beta both run "chrome") are told apart
  // by where their program lies. Empty: the program's name alone decides.
  std::vector<std::string> programFolders;
  bool operator==(const ChromiumAppInfo&) const = default;
};

// Google Chrome, Brave, Google Chrome Beta, Microsoft Edge, Vivaldi, Opera,
// Chromium; built once, on first use. In test mode the test remap of bundle
// ids (remapBundleIdForTest) applies as the table is built; outside test
// mode it never does.
const std::vector<ChromiumAppInfo>& supportedChromiumApps();

// The table with `remap` applied to each entry: an entry whose bundle id
// `remap` changes watches the new id, as its bundle id and as its program's
// name (the process's application id on Linux), wherever that program lies;
// the folder and titles stay.
std::vector<ChromiumAppInfo> chromiumAppsRemapped(const std::function<std::string(const std::string&)>& remap);

}  // namespace plenum
