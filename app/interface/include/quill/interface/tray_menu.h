#pragma once
// TrayMenu: the application's tray icon and its menu. Every label and enabled
// state is recomputed from AppState when it publishes a change. Clicking the
// icon opens the menu as well. Main thread only.

#include <QMetaObject>
#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quill {

class AppState;

class TrayMenu : public QObject {
  Q_OBJECT

 public:
  // `quit` ends the application (the "Quit" item).
  TrayMenu(AppState& state, std::function<void()> quit, QObject* parent = nullptr);
  ~TrayMenu() override;

  void show();
  QMenu* menu() const { return menu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QSystemTrayIcon* icon() const { return icon_; }

 private:
  void build();
  void refresh();
  // The modes' symbols in the colour of the menu's texts.
  void paintModeSymbols();
  // Follows the meeting recorder that is set up now (if any).
  void followMeetingRecorder();
  void refreshMeetingItem();

  AppState& state_;
  std::function<void()> quit_;
  QMenu* menu_ = nullptr;
  QMenu* modesMenu_ = nullptr;
  QAction* recordingAction_ = nullptr;
  QAction* meetingAction_ = nullptr;
  QMetaObject::Connection meetingStateChanges_;
  QMetaObject::Connection meetingAvailabilityChanges_;
  QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace quill
