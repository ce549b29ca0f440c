#pragma once
// ZoomTopLevelScraper: the Zoom desktop client's top-level windows as the
// accessibility bus shows them, whether it is in a meeting, and bringing its
// meeting windows to the front. The Linux client runs as the process "zoom"
// (a Qt application). Every search names itself with a label for the
// toolkit's attribution and looks 3 levels below the application.
//
//   - general windows: titled with a meeting-window title of any interface
//     language (or "<title> Participant ID: ..."), but no static text whose
//     value starts "Scheduled:" / "Schemalagd:";
//   - floating windows: titled "zoom floating video window" (translated);
//   - system dialogs: untitled windows of any "zoom" process that are
//     alerts (the bus's alert and notification roles, AXSystemDialog) or
//     whose role description is a system-dialog text, unless they show a
//     "Connecting..." text within 10 levels or a "My Notes" image within 3.
//
// Linux has no system-wide menu bar: isInActiveMeetingViaSystemMenuBar says
// so and answers false. isInActiveMeeting reads the focused application's
// menu bar where it has one and otherwise answers from the X window list
// (every desktop: _NET_CLIENT_LIST), where a window of the process titled
// with a meeting-window title means a meeting.
//
// Bringing Zoom forward activates each meeting window's application through
// the window manager (_NET_ACTIVE_WINDOW) and raises the window. Launching
// a Zoom that does not run is up to the caller's launcher (the desktop entry);
// the pause that lets it start goes through the given executor.
//
// Synchronous apart from bringZoomToForeground; thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "base/executor.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AxToolkit;
class AXUIWrapper;

// One Zoom window and its kind. Equal when of the same kind and element.
struct ZoomWindow {
  enum class Kind { main, floating, systemDialog };
  Kind kind = Kind::main;
  std::shared_ptr<AXUIWrapper> element;

  bool operator==(const ZoomWindow& other) const;
};

class ZoomTopLevelScraper {
 public:
  using Wrappers = UiScrapingService::Wrappers;

  // The client's process name (its executable's file name) and the owner
  // name of its windows.
  static constexpr const char* kProcessName = "zoom";

  ZoomTopLevelScraper(std::shared_ptr<AxToolkit> toolkit, PlenumLogger logger);

  Wrappers getZoomGeneralWindows(int pid);
  Wrappers getZoomFloatingWindows(int pid);
  // Of every process named "zoom"; `pid` is not used.
  Wrappers getZoomSystemDialogWindows(int pid);
  bool isInActiveMeetingViaSystemMenuBar(int pid);
  bool isInActiveMeeting(int pid);
  // The meeting windows (windows titled with a meeting-window title) while
  // isInActiveMeeting; empty otherwise.
  Wrappers getZoomMeetingWindows(int pid);
  std::vector<std::int32_t> findZoomPids();

  // Raises every meeting window of every Zoom process; returns how many.
  int bringZoomToForeground();
  // With `launch` (null: none) run when no Zoom process runs and reporting
  // whether it started one: after a pause of 1.5 s (test speed factor
  // applied) on `timers` the windows are raised. `done` gets the count.
  void bringZoomToForeground(const std::function<bool()>& launch, base::Executor& timers,
                             std::function<void(int)> done);

 private:
  bool windowListShowsMeeting(int pid);

  const std::shared_ptr<AxToolkit> toolkit_;
  const PlenumLogger logger_;
};

}  // namespace plenum
