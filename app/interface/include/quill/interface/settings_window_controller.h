#pragma once
// SettingsWindowController: makes and owns the settings window: 780 x 560,
// fixed size, titled "Quillmate Settings" (" (Development)" appended in the
// development environment) and closable, on black. It shows the given page,
// or the sign-in view while no user is stored. Closing the controller closes
// the window. Where no tray shows the application's menu, a menu bar above
// the pages carries it and the window is taller by the bar. Main thread only.

#include <memory>

#include "quill/core/settings_page.h"
#include "quill/interface/settings_services.h"

class QMenuBar;
class QWidget;

namespace quill {

class AppState;
class SettingsView;

class SettingsWindowController {
 public:
  static constexpr int kWidth = 780;
  static constexpr int kHeight = 560;

  SettingsWindowController(AppState& state, SettingsPage page, SettingsServices services = {});
  ~SettingsWindowController();
  SettingsWindowController(const SettingsWindowController&) = delete;
  SettingsWindowController& operator=(const SettingsWindowController&) = delete;

  QWidget* window() const;
  SettingsView* view() const { return view_.get(); }
  // The page on screen; account while no user is stored.
  SettingsPage page() const;
  // Shows the window, centred, in front and active.
  void present();
  void close();
  // The bar that carries the application's menu; null where the tray shows it.
  QMenuBar* menuBar() const { return menuBar_; }

 private:
  std::unique_ptr<SettingsView> view_;
  QMenuBar* menuBar_ = nullptr;
};

}  // namespace quill
