#include "quill/interface/subtle_hover.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace quill {

SubtleHover::SubtleHover(QWidget* content, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), content_(content), cornerRadius_(cornerRadius) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kReach, kReach, kReach, kReach);
  layout->addWidget(content_);
  setSizePolicy(content_->sizePolicy());
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(kDurationMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    highlight_ = value.toReal();
    update();
  });
}

void SubtleHover::enterEvent(QEnterEvent*) { setHovering(true); }

void SubtleHover::leaveEvent(QEvent*) { setHovering(false); }

void SubtleHover::setHovering(bool hovering) {
  if (hovering == isHovering_) return;
  isHovering_ = hovering;
  animation_->stop();
  animation_->setStartValue(highlight_);
  animation_->setEndValue(hovering ? 1.0 : 0.0);
  animation_->start();
}

void SubtleHover::paintEvent(QPaintEvent*) {
  if (highlight_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  painter.fillPath(path, QColor(255, 255, 255, qRound(255 * 0.04 * highlight_)));
}

}  // namespace quill
