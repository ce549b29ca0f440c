#pragma once
// SettingsWindowController: makes and owns the settings window. The window
// shows the given page, or the sign-in view while no user is stored. Closing
// the controller closes the window. Main thread only.

#include <memory>

#include "quill/core/settings_page.h"

class QWidget;

namespace quill {

class AppState;
class SettingsView;

class SettingsWindowController {
 public:
  SettingsWindowController(AppState& state, SettingsPage page);
  ~SettingsWindowController();
  SettingsWindowController(const SettingsWindowController&) = delete;
  SettingsWindowController& operator=(const SettingsWindowController&) = delete;

  QWidget* window() const;
  // The page on screen; account while no user is stored.
  SettingsPage page() const;
  // Shows the window, centred, in front and active.
  void present();
  void close();

 private:
  std::unique_ptr<SettingsView> view_;
};

}  // namespace quill
