#include "quill/interface/meeting_prompt_controller.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/interface/meeting_prompt_view.h"
#include "quill/meetings/meeting_recorder.h"

namespace quill {

MeetingPromptController::MeetingPromptController(AppState& state, base::Executor& mainQueue, QObject* parent)
    : QObject(parent), appState_(&state), mainQueue_(mainQueue) {}

MeetingPromptController::~MeetingPromptController() {
  QObject::disconnect(subscription_);
  delete panel_.data();
}

void MeetingPromptController::attach(MeetingRecorder& recorder) {
  QObject::disconnect(subscription_);
  const std::uint64_t generation = ++subscriptionGeneration_;
  // Each value is delivered on a later turn of the main queue, in order,
  // and not once the subscription has been replaced or dropped.
  auto deliver = [this, generation](MeetingState state) {
    QPointer<MeetingPromptController> weak(this);
    mainQueue_.async([weak, generation, state = std::move(state)] {
      if (weak && weak->subscriptionGeneration_ == generation) weak->stateChanged(state);
    });
  };
  MeetingRecorder* source = &recorder;
  subscription_ = connect(source, &MeetingRecorder::stateChanged, this, [source, deliver] { deliver(source->state()); });
  deliver(recorder.state());
}

void MeetingPromptController::detach() {
  QObject::disconnect(subscription_);
  ++subscriptionGeneration_;
  promptedWindowIDs_.clear();
}

void MeetingPromptController::stateChanged(const MeetingState& state) {
  if (!state.is(MeetingState::Kind::detected)) return dismiss();
  if (!promptedWindowIDs_.insert(state.window.id).second) return;
  const std::string name = state.window.platformDisplayName();
  if (appState_) appState_->analytics().trackMeetingPromptShown(name);
  show(name);
}

void MeetingPromptController::show(const std::string& platformName) {
  dismiss();
  auto* view = new MeetingPromptView(platformName, mainQueue_);
  QPointer<MeetingPromptController> weak(this);
  connect(view, &MeetingPromptView::recordRequested, this, [weak, platformName] {
    if (weak) weak->record(platformName);
  });
  connect(view, &MeetingPromptView::dismissRequested, this, [weak] {
    if (weak) weak->dismiss();
  });
  if (!slideIn(*view)) {
    delete view;
    return;
  }
  panel_ = view;
}

bool MeetingPromptController::slideIn(MeetingPromptView& view) {
  view.adjustSize();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QRect visible = screen->availableGeometry();
  const QRect full = screen->geometry();
  const int y = visible.top() + kMargin;
  const int startX = full.x() + full.width() + kOffscreenGap;
  const int targetX = visible.x() + visible.width() - view.width() - kMargin;
  view.move(startX, y);
  view.show();
  view.raise();
  auto* slide = new QPropertyAnimation(&view, "pos", &view);
  slide->setDuration(kSlideInMs);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide->setEndValue(QPoint(targetX, y));
  slide->start(QAbstractAnimation::DeleteWhenStopped);
  return true;
}

void MeetingPromptController::slideOut(MeetingPromptView* view) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    view->hide();
    view->deleteLater();
    return;
  }
  const QRect full = screen->geometry();
  auto* slide = new QPropertyAnimation(view, "pos", view);
  slide->setDuration(kSlideOutMs);
  slide->setEasingCurve(QEasingCurve::InCubic);
  slide->setEndValue(QPoint(full.x() + full.width() + kOffscreenGap, view->y()));
  QObject::connect(slide, &QPropertyAnimation::finished, view, [view] {
    view->hide();
    view->deleteLater();
  });
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void MeetingPromptController::dismiss() {
  if (!panel_) return;
  MeetingPromptView* view = panel_.data();
  panel_.clear();
  // A card on its way out does nothing more.
  view->disconnect(this);
  slideOut(view);
}

void MeetingPromptController::record(const std::string& platformName) {
  if (appState_) {
    appState_->analytics().trackMeetingPromptRecordClicked(platformName);
    if (auto* recorder = appState_->meetingRecorder()) recorder->startRecording();
  }
  dismiss();
}

}  // namespace quill
