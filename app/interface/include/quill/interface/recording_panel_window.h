#pragma once
// RecordingPanelWindow: the floating window that hosts the RecordingPanel.
// A frameless tool window that stays on top, is shown without activating
// and never takes the keyboard focus, so the field the user dictates into
// keeps it. The user drags it by its background; only such a drag reports
// movedByUser (the controller's own placement does not). Main thread only.

#include <QPoint>
#include <QWidget>
#include <functional>

namespace quill {

class AppState;
class RecordingPanel;

class RecordingPanelWindow : public QWidget {
  Q_OBJECT

 public:
  RecordingPanelWindow(AppState& state, std::function<void()> onContentChange);

  RecordingPanel* panel() const { return panel_; }

 signals:
  // The user dragged the window to another place.
  void movedByUser();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  RecordingPanel* panel_;
  bool dragging_ = false;
  QPoint grabOffset_;
};

}  // namespace quill
