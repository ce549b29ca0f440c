#include "quill/interface/turning_arrow.h"

#include <QPainter>

#include "quill/interface/settings_colors.h"
#include "quill/interface/symbol_image.h"

namespace quill {

TurningArrow::TurningArrow(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  animation_.setStartValue(0.0);
  animation_.setEndValue(360.0);
  animation_.setDuration(1000);
  animation_.setLoopCount(-1);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    rotationDegrees_ = value.toReal();
    update();
  });
}

void TurningArrow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  animation_.start();
}

void TurningArrow::hideEvent(QHideEvent* event) {
  animation_.stop();
  rotationDegrees_ = 0;
  QWidget::hideEvent(event);
}

void TurningArrow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(rotationDegrees_);
  const qreal side = std::min(width(), height());
  drawSymbol(painter, "arrow.triangle.2.circlepath", QRectF(-side / 2, -side / 2, side, side),
             secondaryTextColor(palette()));
}

}  // namespace quill
