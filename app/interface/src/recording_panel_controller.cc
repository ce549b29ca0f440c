#include "quill/interface/recording_panel_controller.h"

#include <QGuiApplication>
#include <QScreen>

#include "quill/core/app_state.h"
#include "quill/interface/result_panel_view.h"

namespace quill {

namespace {
// The panel's top edge lies this far below the top of the screen's free area.
constexpr int kTopMargin = 20;
}  // namespace

RecordingPanelController::RecordingPanelController(AppState& state) : state_(state) {}

RecordingPanelController::~RecordingPanelController() = default;

QWidget* RecordingPanelController::window() const { return view_.get(); }

bool RecordingPanelController::isVisible() const { return view_ && view_->isVisible(); }

void RecordingPanelController::show() {
  if (!view_) view_ = std::make_unique<ResultPanelView>(state_);
  const bool firstShowing = isFirstTimeShowingForCurrentRecording_;
  isFirstTimeShowingForCurrentRecording_ = false;
  if (firstShowing || !view_->isVisible()) place();
  view_->show();
  view_->raise();
}

void RecordingPanelController::hide() {
  if (view_) view_->hide();
  isFirstTimeShowingForCurrentRecording_ = true;
}

void RecordingPanelController::place() {
  view_->adjustSize();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  view_->move(area.center().x() - view_->width() / 2, area.top() + kTopMargin);
}

}  // namespace quill
