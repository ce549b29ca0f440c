#pragma once
// GeneralPage: the application's version with the update check, and the
// everyday preferences: start at login, sounds, screen context, each bound
// to the state's setting. Main thread only.

#include <QWidget>

namespace quill {

class AppState;
class CheckForUpdatesView;
class SettingToggle;
class Updater;

class GeneralPage : public QWidget {
  Q_OBJECT

 public:
  // `updater` outlives the page.
  GeneralPage(AppState& state, Updater& updater, QWidget* parent = nullptr);

  SettingToggle* startAtLoginToggle() const { return startAtLogin_; }
  SettingToggle* soundsToggle() const { return sounds_; }
  SettingToggle* screenContextToggle() const { return screenContext_; }
  CheckForUpdatesView* updatesButton() const { return updates_; }

  // The application's version, "Unknown" when it has none.
  static QString applicationVersion();

 private:
  void refresh();

  AppState& state_;
  SettingToggle* startAtLogin_ = nullptr;
  SettingToggle* sounds_ = nullptr;
  SettingToggle* screenContext_ = nullptr;
  CheckForUpdatesView* updates_ = nullptr;
};

}  // namespace quill
