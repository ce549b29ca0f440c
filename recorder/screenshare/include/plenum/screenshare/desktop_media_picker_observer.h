#pragma once
// DesktopMediaPickerObserver: watches the screen-share picker of one
// Chromium-based browser process (its three panes: a tab, a window, an
// entire screen) through accessibility notifications and remembers the
// source the user last focused in it. For a window row it also finds the
// window behind the row (window id, owner pid and owner name), so that the
// recorder can capture exactly that window. Switching panes brings back the
// source last focused in that pane; a new dialog, start() and stop() forget
// every selection, while a closed dialog keeps the last one.
//
// All state lives on the observer's own serial queue; accessibility
// callbacks only hand work to it. start(), stop() and latestSelection() wait
// for the queue and must not be called from it. Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plenum/capture/capture_environment.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

class DesktopMediaPickerObserver {
 public:
  // The pane a source was focused in.
  enum class SourceKind { window, screen, tab, unknown };

  struct Selection {
    SourceKind kind = SourceKind::unknown;
    // The focused row's text (its AXDescription, else its AXTitle).
    std::optional<std::string> desc;
    // The window behind a window row, when it was matched.
    std::optional<std::uint32_t> windowId;
    std::optional<std::int32_t> windowPid;
    std::optional<std::string> windowOwner;
    std::shared_ptr<AXUIWrapper> sourceElement;

    // "DesktopMediaPickerObserver.Selection(kind=…, desc=…, windowId=…,
    // windowPid=…, windowOwner=…)", missing values as "nil".
    std::string text() const;
  };

  // Creates the accessibility observer for the process (logged when that
  // fails; start() then answers false).
  DesktopMediaPickerObserver(std::shared_ptr<AxToolkit> toolkit, const CaptureEnvironment& environment, int pid);
  // Stops, and ends the accessibility observer.
  ~DesktopMediaPickerObserver();
  DesktopMediaPickerObserver(const DesktopMediaPickerObserver&) = delete;
  DesktopMediaPickerObserver& operator=(const DesktopMediaPickerObserver&) = delete;

  // Forgets everything, then watches the browser's windows for a picker;
  // false when the process has no application element to watch.
  bool start();
  // Forgets everything and removes every registration.
  void stop();
  std::optional<Selection> latestSelection();

  class State;

 private:
  std::shared_ptr<State> state_;
};

std::string_view toString(DesktopMediaPickerObserver::SourceKind kind);
std::optional<DesktopMediaPickerObserver::SourceKind> sourceKindFromString(std::string_view text);

}  // namespace plenum
