#pragma once
// AppWindows: the windows AppState drives itself, the recording panel and
// the settings window. The views and their controllers implement it; the
// application object hands AppState a way to make it, so that nothing here
// depends on a view. Main thread only.

#include "quill/core/settings_page.h"

namespace quill {

class AppState;

class AppWindows {
 public:
  virtual ~AppWindows() = default;

  // Shows the recording panel (made on first use) in front.
  virtual void showRecordingPanel() = 0;
  // The panel's hide step: orders it out; its next showing is the first of
  // its recording again.
  virtual void hideRecordingPanel() = 0;
  // Closes the settings window if one is open, then shows a new one on
  // `page` (the sign-in view while no user is stored), in front and active.
  virtual void openSettingsWindow(SettingsPage page) = 0;
  // Whether the settings window is on screen.
  virtual bool settingsWindowShown() const = 0;
};

}  // namespace quill
