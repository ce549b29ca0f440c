#include "quill/interface/plain_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quill {

PlainButton::PlainButton(const QString& accessibleName, int spacing, QWidget* parent)
    : QAbstractButton(parent), face_(new QHBoxLayout(this)) {
  face_->setContentsMargins(2, 1, 2, 1);
  face_->setSpacing(spacing);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(accessibleName);
  setText(accessibleName);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainButton::addToFace(QWidget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  face_->addWidget(widget, 0, Qt::AlignVCenter);
}

QSize PlainButton::sizeHint() const { return face_->sizeHint(); }

void PlainButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PlainButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void PlainButton::paintEvent(QPaintEvent*) {
  if (!hovering_ && !isDown()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor highlight = palette().color(QPalette::WindowText);
  highlight.setAlphaF(isDown() ? 0.14 : 0.08);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 5, 5);
  painter.fillPath(path, highlight);
}

}  // namespace quill
