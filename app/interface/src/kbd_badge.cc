#include "quill/interface/kbd_badge.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include "quill/interface/settings_colors.h"

namespace quill {

namespace {

constexpr int kBadgeHorizontalPadding = 5;
constexpr int kBadgeVerticalPadding = 2;
constexpr qreal kBadgeRadius = 4;

QFont badgeFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(10);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

KbdBadge::KbdBadge(const QString& label, bool darkScheme, QWidget* parent)
    : QWidget(parent), label_(label), darkScheme_(darkScheme) {
  setFont(badgeFont());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
}

QSize KbdBadge::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(label_) + 2 * kBadgeHorizontalPadding, metrics.height() + 2 * kBadgeVerticalPadding};
}

void KbdBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor base = darkScheme_ ? Qt::white : Qt::black;
  QColor fill = base;
  fill.setAlphaF(darkScheme_ ? 0.1 : 0.07);
  QColor border = base;
  border.setAlphaF(darkScheme_ ? 0.2 : 0.15);
  const QRectF outer = QRectF(rect());
  QPainterPath path;
  path.addRoundedRect(outer.adjusted(0.25, 0.25, -0.25, -0.25), kBadgeRadius, kBadgeRadius);
  painter.fillPath(path, fill);
  painter.setPen(QPen(border, 0.5));
  painter.drawPath(path);
  painter.setPen(secondaryTextColor(palette()));
  painter.drawText(outer, Qt::AlignCenter, label_);
}

}  // namespace quill
