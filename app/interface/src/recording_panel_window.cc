#include "quill/interface/recording_panel_window.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include "quill/interface/recording_panel.h"

namespace quill {

RecordingPanelWindow::RecordingPanelWindow(AppState& state, std::function<void()> onContentChange)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      panel_(new RecordingPanel(state, std::move(onContentChange), this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QStringLiteral("Quillmate"));
  setAccessibleName(QStringLiteral("Quillmate Panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(panel_);
}

void RecordingPanelWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  grabOffset_ = event->globalPosition().toPoint() - pos();
}

void RecordingPanelWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  const QPoint target = event->globalPosition().toPoint() - grabOffset_;
  if (target == pos()) return;
  move(target);
  emit movedByUser();
}

void RecordingPanelWindow::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

}  // namespace quill
