#pragma once
// ModeMenuButton: the recording panel's mode picker. Its face is the
// selected mode's badge and title; its menu lists the modes the pickers
// offer (never `ultra`), the selected one disabled, and choosing one sets
// AppState's selected mode. Disabled while an upload runs. Main thread only.

#include <QToolButton>

class QMenu;

namespace quill {

class AppState;

class ModeMenuButton : public QToolButton {
  Q_OBJECT

 public:
  explicit ModeMenuButton(AppState& state, QWidget* parent = nullptr);

 private:
  void refresh();

  AppState& state_;
  QMenu* modes_;
};

}  // namespace quill
