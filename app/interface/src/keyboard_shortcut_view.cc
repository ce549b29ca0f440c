#include "quill/interface/keyboard_shortcut_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "quill/core/app_state.h"
#include "quill/interface/qt_key_combination.h"
#include "quill/interface/shortcut_key_caps.h"
#include "quill/interface/settings_colors.h"

namespace quill {

KeyboardShortcutView::KeyboardShortcutView(AppState& state, const QString& name, QWidget* parent)
    : QAbstractButton(parent), state_(state), row_(new QHBoxLayout(this)), placeholder_(new QLabel(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(QStringLiteral("Shortcut"));
  setAccessibleDescription(name);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row_->setContentsMargins(8, 6, 8, 6);
  QPalette palette = placeholder_->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(this->palette()));
  placeholder_->setPalette(palette);
  row_->addWidget(placeholder_);
  row_->addStretch(1);
  connect(this, &QAbstractButton::clicked, this, &KeyboardShortcutView::toggleRecording);
  refresh();
}

KeyboardShortcutView::~KeyboardShortcutView() {
  if (isRecording_) state_.setIsRecordingNewShortcut(false);
}

QSize KeyboardShortcutView::sizeHint() const { return {240, row_->sizeHint().height()}; }

QString KeyboardShortcutView::placeholderText() const { return caps_ ? QString() : placeholder_->text(); }

void KeyboardShortcutView::setKeyCombo(const std::optional<platform::KeyCombination>& combination) {
  if (combination == keyCombo_ && (caps_ != nullptr) == (keyCombo_ && !isRecording_)) return;
  keyCombo_ = combination;
  refresh();
}

void KeyboardShortcutView::toggleRecording() { setRecording(!isRecording_); }

void KeyboardShortcutView::setRecording(bool recording) {
  if (recording == isRecording_) return;
  isRecording_ = recording;
  state_.setIsRecordingNewShortcut(recording);
  if (recording) setFocus(Qt::MouseFocusReason);
  // A control going off screen (also while its window is destroyed) builds
  // nothing: it is brought up to date when shown again.
  if (isVisible()) refresh();
}

void KeyboardShortcutView::refresh() {
  delete caps_;
  caps_ = nullptr;
  if (!isRecording_ && keyCombo_) {
    caps_ = new ShortcutKeyCaps(*keyCombo_, this);
    row_->insertWidget(0, caps_);
    placeholder_->hide();
    setAccessibleName(QStringLiteral("Shortcut ") + caps_->accessibleName());
  } else {
    placeholder_->setText(isRecording_ ? QStringLiteral("Type new shortcut...") : QStringLiteral("Click to record"));
    placeholder_->show();
    setAccessibleName(QStringLiteral("Shortcut: ") + placeholder_->text());
  }
  update();
}

bool KeyboardShortcutView::event(QEvent* event) {
  // While recording, every key is the control's, also those that would
  // trigger a window shortcut; otherwise they pass.
  if (event->type() == QEvent::ShortcutOverride && isRecording_) {
    event->accept();
    return true;
  }
  return QAbstractButton::event(event);
}

void KeyboardShortcutView::keyPressEvent(QKeyEvent* event) {
  if (!isRecording_) {
    QAbstractButton::keyPressEvent(event);
    return;
  }
  event->accept();
  if (event->key() == Qt::Key_Escape) {
    setRecording(false);
    return;
  }
  const std::uint32_t modifiers = modifierFlagsFrom(event->modifiers());
  if (modifiers == 0 && event->key() == Qt::Key_Backspace) {
    setRecording(false);
    emit keyComboRecorded(std::nullopt);
    return;
  }
  const auto combination = keyCombinationFrom(*event);
  // A modifier alone, or a key that cannot be stored: keep waiting.
  if (!combination) return;
  setRecording(false);
  emit keyComboRecorded(combination);
}

void KeyboardShortcutView::showEvent(QShowEvent* event) {
  refresh();
  QAbstractButton::showEvent(event);
}

void KeyboardShortcutView::hideEvent(QHideEvent* event) {
  setRecording(false);
  QAbstractButton::hideEvent(event);
}

void KeyboardShortcutView::focusOutEvent(QFocusEvent* event) {
  setRecording(false);
  QAbstractButton::focusOutEvent(event);
}

void KeyboardShortcutView::enterEvent(QEnterEvent* event) {
  isHovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void KeyboardShortcutView::leaveEvent(QEvent* event) {
  isHovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void KeyboardShortcutView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(frame, 6, 6);
  painter.fillPath(path, palette().color(isHovering_ ? QPalette::Button : QPalette::Base));
  QColor border = isRecording_ || isHovering_ || hasFocus() ? palette().color(QPalette::Highlight)
                                                           : tertiaryTextColor(palette());
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
}

}  // namespace quill
