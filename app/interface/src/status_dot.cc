#include "quill/interface/status_dot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"

namespace quill {

namespace {

QPixmap dot(const QColor& color, qreal ratio) {
  QPixmap pixmap(qRound(7 * ratio), qRound(7 * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, 7, 7));
  return pixmap;
}

}  // namespace

StatusDot::StatusDot(bool isActive, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  dot_ = new QLabel(this);
  dot_->setFixedSize(7, 7);
  label_ = captionLabel(QString(), this);
  label_->setWordWrap(false);
  layout->addWidget(dot_);
  layout->addWidget(label_);
  isActive_ = !isActive;
  setActive(isActive);
}

void StatusDot::setActive(bool isActive) {
  if (isActive == isActive_) return;
  isActive_ = isActive;
  const QColor color = isActive ? accentColor(Accent::green, palette()) : secondaryTextColor(palette());
  dot_->setPixmap(dot(color, devicePixelRatioF()));
  label_->setText(isActive ? QStringLiteral("Ready") : QStringLiteral("Starting\u2026"));
  setAccessibleName(label_->text());
}

}  // namespace quill
