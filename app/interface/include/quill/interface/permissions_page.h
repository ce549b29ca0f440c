#pragma once
// PermissionsPage: the microphone and accessibility, which dictation needs,
// and screen recording (where meeting recording is supported), each as a
// PermissionRow with its hint while it is not granted. Below them, while
// both required permissions are granted, the "All Set!" guide naming the
// shortcut; otherwise the help line, which opens the public help page on
// the product's web site. Follows the state's permission statuses and hot
// key. Main thread only.

#include <QWidget>

#include "quill/interface/settings_services.h"

class QLabel;

namespace quill {

class AppState;
class HelpLine;
class PermissionRow;

class PermissionsPage : public QWidget {
  Q_OBJECT

 public:
  PermissionsPage(AppState& state, const SettingsServices& services, QWidget* parent = nullptr);

  PermissionRow* microphoneRow() const { return microphone_; }
  PermissionRow* accessibilityRow() const { return accessibility_; }
  // Null where meeting recording is not supported.
  PermissionRow* screenRecordingRow() const { return screenRecording_; }
  QLabel* accessibilityHint() const { return accessibilityHint_; }
  QLabel* screenRecordingHint() const { return screenRecordingHint_; }
  // Exactly one of the two is shown.
  QWidget* readyPanel() const { return ready_; }
  HelpLine* helpLine() const { return help_; }

  // The help page's address: the web site + "/install-help".
  static std::string helpPageURL(const std::string& webBaseURL);

 private:
  void refresh();
  void rebuildReadyPanel();
  void openHelpPage();
  void requestScreenRecording();

  AppState& state_;
  SettingsServices services_;
  PermissionRow* microphone_ = nullptr;
  PermissionRow* accessibility_ = nullptr;
  PermissionRow* screenRecording_ = nullptr;
  QLabel* accessibilityHint_ = nullptr;
  QLabel* screenRecordingHint_ = nullptr;
  QWidget* ready_ = nullptr;
  HelpLine* help_ = nullptr;
};

}  // namespace quill
