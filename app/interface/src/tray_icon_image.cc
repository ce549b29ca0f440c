#include "quill/interface/tray_icon_image.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quill {

namespace {

// The microphone: a capsule, its holder and the stand.
QPainterPath microphone() {
  QPainterPath path;
  path.addRoundedRect(QRectF(22, 6, 20, 32), 10, 10);
  path.moveTo(14, 33);
  path.arcTo(QRectF(14, 18, 36, 30), 180, 180);
  path.moveTo(32, 48);
  path.lineTo(32, 58);
  return path;
}

void stroke(QPainter& painter, const QPainterPath& path, const QColor& color, qreal width) {
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

}  // namespace

QIcon trayIconImage(bool development) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // A light glyph on a dark edge: the glyph reads on dark panels, the edge
  // on light ones.
  const QPainterPath glyph = microphone();
  stroke(painter, glyph, QColor(24, 24, 24), 11);
  stroke(painter, glyph, QColor(250, 250, 250), 5);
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
