#pragma once
// ZoomInstallDetector: tells the host whether the Zoom desktop client is
// installed ("zoom-desktop-install-status" with {"installed": Bool}), once
// at start and again whenever that changes. A check runs at start and every
// 15 s (5 s leeway; the test speed factor does not apply) on the detector's
// queue ("ZoomInstallDetectorQueue"); a second start does nothing.
//
// stop() (also run by the destructor) cancels the timer and waits for a
// check in progress, so nothing queued outlives the detector.
//
// Installed means: a desktop entry of the client (Zoom.desktop, or the
// Flatpak build's us.zoom.Zoom.desktop) in the "applications" folder of an
// XDG data folder (Flatpak's export folders included) whose program exists.
// Thread-safe.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/executor.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class EventSink;

// The XDG data folders searched for desktop entries, most important first:
// XDG_DATA_HOME (or ~/.local/share), Flatpak's user and system exports, then
// XDG_DATA_DIRS (or /usr/local/share:/usr/share). `variable` reads the
// environment.
std::vector<std::filesystem::path> xdgDataFolders(const std::filesystem::path& home,
                                                  const base::EnvironmentLookup& variable);

// The first desktop entry of the client found in `dataFolders` whose program
// exists (the TryExec or Exec program: an absolute path, or a name found in
// `searchPath`); none when there is none. Entries are read as untrusted
// files of at most 64 KiB; hidden entries do not count.
std::optional<std::filesystem::path> findZoomDesktopEntry(const std::vector<std::filesystem::path>& dataFolders,
                                                          const std::vector<std::filesystem::path>& searchPath);

// The install test of this machine: findZoomDesktopEntry over
// xdgDataFolders(home, variable) and the folders of PATH, read afresh at
// every check.
std::function<bool()> desktopEntryInstallTest(std::filesystem::path home,
                                              base::EnvironmentLookup variable);

class ZoomInstallDetector final : public Startable, public std::enable_shared_from_this<ZoomInstallDetector> {
 public:
  static constexpr std::chrono::seconds kInterval{15};
  static constexpr std::chrono::seconds kLeeway{5};

  struct Options {
    EventSink* events = nullptr;
    PlenumLogger logger;
    std::shared_ptr<base::Executor> queue;
    // The install test.
    std::function<bool()> isZoomInstalled;
  };

  static std::shared_ptr<ZoomInstallDetector> create(Options options);
  ~ZoomInstallDetector() override;
  ZoomInstallDetector(const ZoomInstallDetector&) = delete;
  ZoomInstallDetector& operator=(const ZoomInstallDetector&) = delete;

  void start() override;
  void stop();

 private:
  explicit ZoomInstallDetector(Options options);
  void startOnQueue();
  void schedule();
  void checkInstallStatus();

  const Options options_;
  // On the queue only.
  base::TaskHandle timer_;
  bool started_ = false;
  bool stopped_ = false;
  std::optional<bool> lastEmitted_;
};

}  // namespace plenum
