#pragma once
// CheckForUpdatesView: the "Check for Updates…" button of the General page;
// disabled while the updater cannot check.

#include <QPushButton>

namespace quill {

class Updater;

class CheckForUpdatesView : public QPushButton {
  Q_OBJECT

 public:
  explicit CheckForUpdatesView(Updater& updater, QWidget* parent = nullptr);
};

}  // namespace quill
