#include "quill/interface/tray_icon_image.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace quill {

QIcon trayIconImage(bool development) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(22, 6, 20, 32), 10, 10);  // capsule
  painter.drawArc(QRectF(14, 18, 36, 30), 180 * 16, 180 * 16);  // holder
  painter.drawLine(QPointF(32, 48), QPointF(32, 58));           // stand
  if (development) {
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 149, 0));
    painter.drawText(QRectF(0, 40, 64, 24), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("DEV"));
  }
  return QIcon(pixmap);
}

}  // namespace quill
