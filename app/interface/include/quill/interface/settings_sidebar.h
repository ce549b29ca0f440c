#pragma once
// SettingsSidebar: the list of settings pages on the left of the settings
// window, 180 px wide on a rounded card: Account, General, Modes, Meetings
// (only where meeting recording is supported), Permissions, Shortcut,
// Dictionary, History. The Permissions row carries the warning while the
// microphone or accessibility is not authorized. Choosing a row emits
// pageChosen(); the view decides what is selected. Main thread only.

#include <QWidget>
#include <vector>

#include "quill/core/settings_page.h"

namespace quill {

class AppState;
class SidebarRow;

class SettingsSidebar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 180;

  explicit SettingsSidebar(AppState& state, QWidget* parent = nullptr);

  // The pages listed, in order.
  static std::vector<SettingsPage> sidebarPages(bool supportsMeetingRecording);

  void setSelectedPage(SettingsPage page);
  const std::vector<SidebarRow*>& rows() const { return rows_; }
  SidebarRow* row(SettingsPage page) const;

 signals:
  void pageChosen(SettingsPage page);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshWarning();

  AppState& state_;
  std::vector<SidebarRow*> rows_;
};

// Microphone and accessibility are both authorized (the microphone is read
// first; accessibility only when it is).
bool requiredPermissionsGranted(const AppState& state);

}  // namespace quill
