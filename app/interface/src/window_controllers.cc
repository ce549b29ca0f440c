#include "quill/interface/window_controllers.h"

#include <QWidget>

#include "quill/interface/recording_panel_controller.h"
#include "quill/interface/settings_window_controller.h"

namespace quill {

WindowControllers::WindowControllers(AppState& state, SettingsServices settings)
    : state_(state),
      settings_(std::move(settings)),
      recordingPanelController_(std::make_unique<RecordingPanelController>(state)) {}

WindowControllers::~WindowControllers() = default;

void WindowControllers::showRecordingPanel() { recordingPanelController_->show(); }

void WindowControllers::hideRecordingPanel() { recordingPanelController_->hide(); }

void WindowControllers::openSettingsWindow(SettingsPage page) {
  if (settingsWindowController_) settingsWindowController_->close();
  settingsWindowController_ = std::make_unique<SettingsWindowController>(state_, page, settings_);
  settingsWindowController_->present();
}

bool WindowControllers::settingsWindowShown() const {
  return settingsWindowController_ && settingsWindowController_->window() &&
         settingsWindowController_->window()->isVisible();
}

}  // namespace quill
