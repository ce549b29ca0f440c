#include "quill/interface/recording_look.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "platform/hot_keys.h"
#include "quill/core/app_state.h"
#include "quill/interface/kbd_badge.h"
#include "quill/interface/mode_menu_button.h"
#include "quill/interface/plain_button.h"
#include "quill/interface/shortcut_labels.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/turning_arrow.h"
#include "quill/interface/waveform_view.h"

namespace quill {

namespace {

constexpr int kMinimumWidth = 380;
constexpr int kFadeMilliseconds = 300;

QLabel* lookSecondaryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(12);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(parent->palette()));
  label->setPalette(palette);
  return label;
}

// A one-pixel line in the text colour at 40 % opacity.
QWidget* lookDivider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.4 * 0.3);
  palette.setColor(QPalette::Window, color);
  line->setPalette(palette);
  return line;
}

// Fades `widget` in over the panel's fade time.
void fadeIn(QWidget* widget) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  widget->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", widget);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(kFadeMilliseconds);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

RecordingLook::RecordingLook(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setMinimumWidth(kMinimumWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const QColor bars = primaryTextColor(palette());
  auto* waves = new QGridLayout();
  waves->setContentsMargins(16, 14, 16, 12);
  live_ = new WaveformView(quill::liveLevelWaveform(bars), this);
  live_->setAccessibleName(QStringLiteral("Input level"));
  polishing_ = new WaveformView(quill::polishingWaveform(bars), this);
  polishing_->setAccessibleName(QStringLiteral("Polishing"));
  waves->addWidget(live_, 0, 0);
  waves->addWidget(polishing_, 0, 0);
  column->addLayout(waves);
  column->addWidget(lookDivider(this));

  auto* row = new QHBoxLayout();
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(0);
  modeMenu_ = new ModeMenuButton(state_, this);
  row->addWidget(modeMenu_, 0, Qt::AlignVCenter);
  row->addStretch(1);

  recordingControls_ = new QWidget(this);
  auto* buttons = new QHBoxLayout(recordingControls_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(14);
  stop_ = new PlainButton(QStringLiteral("Stop Recording"), 5, recordingControls_);
  stop_->addToFace(lookSecondaryLabel(QStringLiteral("Stop Recording"), stop_));
  stopBadges_ = new QWidget(stop_);
  auto* badges = new QHBoxLayout(stopBadges_);
  badges->setContentsMargins(0, 0, 0, 0);
  badges->setSpacing(3);
  stop_->addToFace(stopBadges_);
  cancel_ = new PlainButton(QStringLiteral("Cancel"), 5, recordingControls_);
  cancel_->addToFace(lookSecondaryLabel(QStringLiteral("Cancel"), cancel_));
  cancel_->addToFace(new KbdBadge(QStringLiteral("esc"), isDark(palette()), cancel_));
  buttons->addWidget(stop_);
  buttons->addWidget(cancel_);
  row->addWidget(recordingControls_, 0, Qt::AlignVCenter);

  polishingControls_ = new QWidget(this);
  auto* polishingRow = new QHBoxLayout(polishingControls_);
  polishingRow->setContentsMargins(0, 0, 0, 0);
  polishingRow->setSpacing(6);
  arrow_ = new TurningArrow(polishingControls_);
  polishingRow->addWidget(arrow_);
  polishingRow->addWidget(lookSecondaryLabel(QStringLiteral("Polishing..."), polishingControls_));
  row->addWidget(polishingControls_, 0, Qt::AlignVCenter);
  column->addLayout(row);

  connect(stop_, &QAbstractButton::clicked, this, [this] { state_.toggleRecording(); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { state_.cancelRecording(); });
  connect(&state_, &AppState::currentAudioLevelChanged, this,
          [this] { live_->setAudioLevel(state_.currentAudioLevel()); });
  connect(&state_, &AppState::isUploadingChanged, this, [this] { uploadingChanged(true); });
  connect(&state_, &AppState::registeredShortcutChanged, this, &RecordingLook::buildBadges);
  live_->setAudioLevel(state_.currentAudioLevel());
  polishing_->setAudioLevel(1.0);
  buildBadges();
  uploadingChanged(false);
}

QStringList RecordingLook::stopBadgeLabels() const {
  QStringList labels;
  for (auto* badge : stopBadges_->findChildren<KbdBadge*>(Qt::FindDirectChildrenOnly)) labels << badge->label();
  return labels;
}

void RecordingLook::buildBadges() {
  for (auto* badge : stopBadges_->findChildren<KbdBadge*>(Qt::FindDirectChildrenOnly)) delete badge;
  const platform::HotKeyRegistration* registration = state_.registeredShortcut();
  const auto combination = registration ? std::optional(registration->combination()) : std::nullopt;
  for (const QString& label : panelShortcutLabels(combination)) {
    stopBadges_->layout()->addWidget(new KbdBadge(label, isDark(palette()), stopBadges_));
  }
  stopBadges_->setVisible(!stopBadges_->findChildren<KbdBadge*>(Qt::FindDirectChildrenOnly).isEmpty());
}

void RecordingLook::uploadingChanged(bool animated) {
  const bool uploading = state_.isUploading();
  fade(live_, uploading ? 0 : 1, animated);
  fade(polishing_, uploading ? 1 : 0, animated);
  recordingControls_->setVisible(!uploading);
  polishingControls_->setVisible(uploading);
  if (animated) fadeIn(uploading ? polishingControls_ : recordingControls_);
}

// A view faded out is hidden at the end, which stops its timer.
void RecordingLook::fade(WaveformView* view, qreal to, bool animated) {
  if (!animated) {
    view->setOpacity(to);
    view->setVisible(to > 0);
    return;
  }
  for (auto* running : view->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) running->stop();
  view->setVisible(true);
  auto* animation = new QPropertyAnimation(view, "opacity", view);
  animation->setEndValue(to);
  animation->setDuration(kFadeMilliseconds);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation, &QPropertyAnimation::finished, view, [view] {
    if (view->opacity() <= 0) view->hide();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace quill
