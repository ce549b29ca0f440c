#pragma once
// Workspace: the desktop's running applications and the default handlers for
// addresses. Thread-safe unless noted.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/subscription.h"

namespace platform {

struct RunningApplication {
  int pid = 0;
  // A stable identifier of the application (reverse-DNS where the platform has
  // one; on Linux the desktop-file id or the window class).
  std::string bundleIdentifier;
  std::string name;
  bool operator==(const RunningApplication&) const = default;
};

// True for an absolute address that openURL() accepts: a scheme ("https",
// "mailto", ...), a colon, something after it, and no white space or control
// characters (encode them, e.g. %20).
bool isOpenableURL(std::string_view url);

class Workspace {
 public:
  virtual ~Workspace() = default;

  // Opens a web page or settings link in its default handler. Fails with the
  // code "workspace.invalidURL" for what isOpenableURL() refuses.
  virtual base::Status openURL(const std::string& url) = 0;
  // Opens an address that carries a secret (an access token in its query)
  // so that the address is on no command line, where every local user can
  // read it: the opener is handed a private file that forwards to the
  // address. Accepts and refuses what openURL() does.
  virtual base::Status openSecretURL(const std::string& url) = 0;

  virtual std::optional<RunningApplication> frontmostApplication() const = 0;
  virtual std::vector<RunningApplication> runningApplications() const = 0;

  // Brings the application's windows to the front, ignoring other applications.
  virtual bool activate(const RunningApplication& application) = 0;

  // Called (on any thread) whenever another application becomes frontmost.
  virtual Subscription observeActivation(
      std::function<void(const RunningApplication&)> handler) = 0;
};

}  // namespace platform
