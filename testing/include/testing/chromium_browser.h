#pragma once
// ChromiumBrowser: Debian's Chromium started in a DesktopSession for tests
// labelled `browser`, with its renderer accessibility on (so that pages are
// exposed over AT-SPI) unless asked otherwise, a private profile, none of the first-run prompts,
// background traffic or GPU, and, when the test serves a site itself, the
// site's host names mapped to loopback ports with certificate errors ignored
// (see HttpsStandIn). The object ends the browser when it goes.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/desktop_session.h"
#include "testing/spawned_program.h"

namespace qmtest {

inline constexpr char kChromiumProgram[] = "/usr/bin/chromium";

struct ChromiumOptions {
  // The browser's configuration folder (--user-data-dir); its profile is
  // `Default/` below it.
  std::filesystem::path userDataDir;
  // The page opened at start; empty: none.
  std::string url;
  // Opens `url` as an application window (no tab strip, no address bar).
  bool asApp = false;
  // Host name -> loopback port: requests for the host go to 127.0.0.1:port,
  // and certificate errors are ignored (the stand-ins' certificates are
  // self-signed).
  std::map<std::string, int> loopbackHosts;
  // Renderer accessibility on from the start; off: pages are exposed only
  // once an assistive technology switches accessibility on.
  bool forceRendererAccessibility = true;
  // Further switches, placed before the page.
  std::vector<std::string> extraArguments;
};

// The command line's arguments (without the program). As root (a CI
// container) the sandbox, which refuses to run there, is switched off.
std::vector<std::string> chromiumArguments(const ChromiumOptions& options);

class ChromiumBrowser {
 public:
  ChromiumBrowser(const DesktopSession& session, const ChromiumOptions& options,
                  const std::map<std::string, std::string>& environment = {});
  ChromiumBrowser(const ChromiumBrowser&) = delete;
  ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

  // 0 when the browser could not be started.
  pid_t pid() const { return program_.pid(); }

 private:
  SpawnedProgram program_;
};

}  // namespace qmtest
