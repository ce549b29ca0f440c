#pragma once
// KeyboardShortcutView: the control that records a new global shortcut. It
// shows the combination it is given as key caps ("Click to record" without
// one). A click starts a recording: the hot key is switched off
// (AppState::setIsRecordingNewShortcut) and the next key press with its
// modifiers becomes the combination, reported through keyComboRecorded.
// Escape gives up; Backspace without modifiers clears the shortcut; keys the
// product cannot store are ignored and the recording goes on; a second click
// ends it. Leaving the page, closing the window or moving the focus away
// also ends it, so the hot key is never left switched off.
//
// Outside a recording it lets every key pass (the page's Ctrl+Return
// saves); Space on the focused control clicks it. Main thread only.

#include <QAbstractButton>
#include <optional>

#include "platform/key_combination.h"

class QHBoxLayout;
class QLabel;

namespace quill {

class AppState;

class KeyboardShortcutView : public QAbstractButton {
  Q_OBJECT

 public:
  // `name` is the caption of the action the shortcut triggers; it is the
  // control's accessible description, not shown.
  KeyboardShortcutView(AppState& state, const QString& name, QWidget* parent = nullptr);
  ~KeyboardShortcutView() override;

  // The combination shown.
  void setKeyCombo(const std::optional<platform::KeyCombination>& combination);
  const std::optional<platform::KeyCombination>& keyCombo() const { return keyCombo_; }
  bool isRecording() const { return isRecording_; }
  // The text shown instead of key caps ("Type new shortcut...", "Click to
  // record"); empty while caps are shown.
  QString placeholderText() const;
  // The click: starts or ends a recording.
  void toggleRecording();

  QSize sizeHint() const override;

 signals:
  // The user recorded `combination`, or cleared the shortcut (nullopt).
  void keyComboRecorded(std::optional<platform::KeyCombination> combination);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setRecording(bool recording);
  void refresh();

  AppState& state_;
  std::optional<platform::KeyCombination> keyCombo_;
  bool isRecording_ = false;
  bool isHovering_ = false;
  QHBoxLayout* row_;
  QLabel* placeholder_;
  QWidget* caps_ = nullptr;
};

}  // namespace quill
