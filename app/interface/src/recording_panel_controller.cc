#include "quill/interface/recording_panel_controller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>

#include "quill/core/app_state.h"
#include "quill/interface/recording_panel.h"
#include "quill/interface/recording_panel_window.h"

namespace quill {

namespace {

// The screen the user works on: the one under the pointer.
QScreen* screenUnderPointer() {
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

}  // namespace

RecordingPanelController::RecordingPanelController(AppState& state) : state_(state) {}

RecordingPanelController::~RecordingPanelController() = default;

QWidget* RecordingPanelController::window() const { return window_.get(); }

RecordingPanel* RecordingPanelController::panel() const { return window_ ? window_->panel() : nullptr; }

bool RecordingPanelController::isVisible() const { return window_ && window_->isVisible(); }

void RecordingPanelController::prepare() {
  if (window_) return;
  window_ = std::make_unique<RecordingPanelWindow>(state_, [this] { scheduleLayout(); });
  QObject::connect(window_.get(), &RecordingPanelWindow::movedByUser, window_.get(),
                   [this] { hasUserMovedPanel_ = true; });
  window_->ensurePolished();
  window_->adjustSize();
  // The native window too: showing it is then only mapping it.
  (void)window_->winId();
}

void RecordingPanelController::show() {
  prepare();
  if (state_.isRecording() && isFirstTimeShowingForCurrentRecording_) {
    hasUserMovedPanel_ = false;
    isFirstTimeShowingForCurrentRecording_ = false;
  } else if (state_.showingTranscriptionResult() && !state_.isRecording() && !state_.isUploading()) {
    hasUserMovedPanel_ = false;
    isFirstTimeShowingForCurrentRecording_ = false;
  }
  if (!window_->isVisible()) layoutPanel();
  window_->show();
  window_->raise();
}

void RecordingPanelController::hide() {
  if (window_) window_->hide();
  isFirstTimeShowingForCurrentRecording_ = true;
}

void RecordingPanelController::scheduleLayout() {
  if (!window_) return;
  // The window is the context: a layout queued before it went never runs.
  QTimer::singleShot(0, window_.get(), [this] { layoutPanel(); });
}

void RecordingPanelController::layoutPanel() {
  QScreen* screen = screenUnderPointer();
  if (!window_ || !screen) return;
  const QRectF oldFrame = window_->geometry();
  const bool moved = hasUserMovedPanel_;
  window_->layout()->activate();
  const QSize fitting = window_->sizeHint();
  window_->resize(fitting);
  const QRectF area = screen->availableGeometry();
  const double width = window_->width();
  const double height = window_->height();
  QPointF centre;
  if (moved && window_->width() == fitting.width()) {
    centre = oldFrame.center();
  } else {
    hasUserMovedPanel_ = false;
    centre.setX(area.center().x());
    centre.setY(moved ? oldFrame.center().y() : area.top() + kTopMargin + height / 2);
  }
  window_->move(QPointF(centre.x() - width / 2, centre.y() - height / 2).toPoint());
}

}  // namespace quill
