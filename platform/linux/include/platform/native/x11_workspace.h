#pragma once
// X11Workspace: the workspace on an X display through the window manager
// conventions (EWMH): running applications from the client windows
// (_NET_CLIENT_LIST, WM_CLASS, _NET_WM_PID), the frontmost one from
// _NET_ACTIVE_WINDOW, activation through the window manager, and activation
// news from property changes of the root window, watched on a thread of its
// own. Without a window manager it uses the top-level windows and the input
// focus. Without a display it is honestly unavailable: no applications, no
// frontmost one, activate() false, observers never called. Addresses open
// with xdg-open either way. Thread-safe.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/system_log.h"
#include "platform/workspace.h"

namespace platform::native {

class X11Workspace final : public Workspace {
 public:
  struct Options {
    // The X display; empty for $DISPLAY.
    std::string display;
    // The program that opens addresses.
    std::filesystem::path opener = "/usr/bin/xdg-open";
    // The private runtime folder (mode 0700) where openSecretURL() writes
    // its forwarding files; empty: the application's own under
    // base::privateRuntimeDir("quillmate").
    std::filesystem::path privateDirectory;
    // How long a forwarding file stays after the browser last read it.
    std::chrono::milliseconds forwardingFileQuiet = std::chrono::seconds(60);
    std::shared_ptr<SystemLog> log;
  };

  explicit X11Workspace(Options options);
  ~X11Workspace() override;  // stops the observer thread

  // False without a display.
  bool available() const;

  base::Status openURL(const std::string& url) override;
  base::Status openSecretURL(const std::string& url) override;
  std::optional<RunningApplication> frontmostApplication() const override;
  std::vector<RunningApplication> runningApplications() const override;
  bool activate(const RunningApplication& application) override;
  Subscription observeActivation(std::function<void(const RunningApplication&)> handler) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
