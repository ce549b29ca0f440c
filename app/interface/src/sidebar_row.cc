#include "quill/interface/sidebar_row.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/symbol_image.h"

namespace quill {

namespace {
constexpr int kPadH = 10;
constexpr int kPadV = 7;
constexpr int kIcon = 16;
constexpr int kGap = 8;
}  // namespace

SidebarRow::SidebarRow(SettingsPage page, QWidget* parent) : QAbstractButton(parent), page_(page) {
  setText(fromStd(toString(page)));
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected) {
  setChecked(selected);
  update();
}

void SidebarRow::setWarning(bool warning) {
  if (warning == hasWarning_) return;
  hasWarning_ = warning;
  setAccessibleDescription(warning ? QStringLiteral("A required permission is missing") : QString());
  update();
}

QSize SidebarRow::sizeHint() const {
  const QFontMetrics metrics(font());
  const int height = qMax(kIcon, metrics.height()) + 2 * kPadV;
  return {2 * kPadH + kIcon + kGap + metrics.horizontalAdvance(text()) + kGap + kIcon, height};
}

void SidebarRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(rect());
  if (isChecked()) {
    QPainterPath path;
    path.addRoundedRect(area, 6, 6);
    painter.fillPath(path, QColor(255, 255, 255, 26));
  }
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    QColor ring = accentColor(Accent::blue, palette());
    ring.setAlphaF(0.8f);
    painter.setPen(QPen(ring, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
  }
  const QColor orange = accentColor(Accent::orange, palette());
  const QColor color = hasWarning_ ? orange : primaryTextColor(palette());
  const int top = (height() - kIcon) / 2;
  painter.drawPixmap(kPadH, top, symbolPixmap(sidebarSymbol(page_), color, kIcon, devicePixelRatioF()));
  painter.setPen(color);
  const QRect textArea(kPadH + kIcon + kGap, 0, width() - 2 * kPadH - 2 * kIcon - 2 * kGap, height());
  painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, text());
  if (hasWarning_) {
    const int mark = 12;
    painter.drawPixmap(width() - kPadH - mark, (height() - mark) / 2,
                       symbolPixmap("exclamationmark.circle.fill", orange, mark, devicePixelRatioF()));
  }
}

}  // namespace quill
