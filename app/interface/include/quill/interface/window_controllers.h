#pragma once
// WindowControllers: the windows AppState drives, through the controllers
// that make and own them: the recording panel (made with the state, its
// window on first showing) and the settings window (a new one for every
// opening). Main thread only.

#include <memory>

#include "quill/core/app_windows.h"
#include "quill/interface/settings_services.h"

namespace quill {

class AppState;
class RecordingPanelController;
class SettingsWindowController;

class WindowControllers : public AppWindows {
 public:
  // `settings`: what the settings pages use besides the state.
  explicit WindowControllers(AppState& state, SettingsServices settings = {});
  ~WindowControllers() override;
  WindowControllers(const WindowControllers&) = delete;
  WindowControllers& operator=(const WindowControllers&) = delete;

  void showRecordingPanel() override;
  void hideRecordingPanel() override;
  void openSettingsWindow(SettingsPage page) override;
  bool settingsWindowShown() const override;

  RecordingPanelController* recordingPanelController() const { return recordingPanelController_.get(); }
  // Null until the settings window is first opened.
  SettingsWindowController* settingsWindowController() const { return settingsWindowController_.get(); }

 private:
  AppState& state_;
  SettingsServices settings_;
  std::unique_ptr<SettingsWindowController> settingsWindowController_;
  std::unique_ptr<RecordingPanelController> recordingPanelController_;
};

}  // namespace quill
