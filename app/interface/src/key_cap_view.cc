#include "quill/interface/key_cap_view.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace quill {

namespace {
constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 4;
constexpr qreal kRadius = 5;
// Room below the cap for its shadow.
constexpr int kShadow = 1;
}  // namespace

KeyCapView::KeyCapView(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  setFont(font);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
}

QSize KeyCapView::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(label_) + 2 * kHorizontalPadding,
          metrics.height() + 2 * kVerticalPadding + kShadow};
}

void KeyCapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kShadow);
  QPainterPath shadow;
  shadow.addRoundedRect(cap.translated(0, kShadow), kRadius, kRadius);
  painter.fillPath(shadow, QColor(0, 0, 0, 102));
  QPainterPath path;
  path.addRoundedRect(cap, kRadius, kRadius);
  painter.fillPath(path, palette().color(QPalette::Window));
  painter.fillPath(path, QColor(255, 255, 255, 20));
  painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
  painter.drawPath(path);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(cap, Qt::AlignCenter, label_);
}

}  // namespace quill
