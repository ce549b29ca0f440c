#include "quill/interface/symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace quill {

namespace {

// The outline of each symbol on a 24 x 24 grid; stroked, not filled.
QPainterPath outline(Symbol symbol) {
  QPainterPath path;
  switch (symbol) {
    case Symbol::microphone:
      path.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
      path.moveTo(5, 11);
      path.arcTo(QRectF(5, 4, 14, 14), 180, 180);
      path.moveTo(12, 18);
      path.lineTo(12, 21);
      break;
    case Symbol::note:
      path.addRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
      for (qreal y : {8.0, 12.0, 16.0}) {
        path.moveTo(8, y);
        path.lineTo(16, y);
      }
      break;
    case Symbol::envelope:
      path.addRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
      path.moveTo(3.5, 7);
      path.lineTo(12, 13);
      path.lineTo(20.5, 7);
      break;
    case Symbol::document:
      path.moveTo(6, 3);
      path.lineTo(14, 3);
      path.lineTo(18, 7);
      path.lineTo(18, 21);
      path.lineTo(6, 21);
      path.closeSubpath();
      path.moveTo(14, 3);
      path.lineTo(14, 7);
      path.lineTo(18, 7);
      for (qreal y : {11.0, 14.0, 17.0}) {
        path.moveTo(9, y);
        path.lineTo(15, y);
      }
      break;
    case Symbol::bolt:
      path.moveTo(13, 2);
      path.lineTo(5, 13);
      path.lineTo(11, 13);
      path.lineTo(10, 22);
      path.lineTo(19, 10);
      path.lineTo(13, 10);
      path.closeSubpath();
      break;
    case Symbol::turningArrows:
      path.arcMoveTo(QRectF(4, 4, 16, 16), 20);
      path.arcTo(QRectF(4, 4, 16, 16), 20, 150);
      path.moveTo(4.5, 8.5);
      path.lineTo(5, 12.5);
      path.lineTo(8.5, 10.5);
      path.arcMoveTo(QRectF(4, 4, 16, 16), 200);
      path.arcTo(QRectF(4, 4, 16, 16), 200, 150);
      path.moveTo(19.5, 15.5);
      path.lineTo(19, 11.5);
      path.lineTo(15.5, 13.5);
      break;
    case Symbol::closeCircle:
      path.addEllipse(QRectF(3, 3, 18, 18));
      path.moveTo(9, 9);
      path.lineTo(15, 15);
      path.moveTo(15, 9);
      path.lineTo(9, 15);
      break;
    case Symbol::insertText:
      path.moveTo(14, 4);
      path.lineTo(14, 20);
      path.moveTo(12, 4);
      path.lineTo(16, 4);
      path.moveTo(12, 20);
      path.lineTo(16, 20);
      path.moveTo(3, 12);
      path.lineTo(10, 12);
      path.moveTo(7, 9);
      path.lineTo(10, 12);
      path.lineTo(7, 15);
      break;
    case Symbol::copy:
      path.addRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
      path.moveTo(16, 5);
      path.lineTo(16, 4.5);
      path.arcTo(QRectF(12, 3, 4, 4), 0, 90);
      path.lineTo(6, 3);
      path.arcTo(QRectF(4, 3, 4, 4), 90, 90);
      path.lineTo(4, 15);
      path.arcTo(QRectF(4, 13, 4, 4), 180, 90);
      path.lineTo(6, 17);
      break;
    case Symbol::checkmark:
      path.moveTo(4, 12.5);
      path.lineTo(9.5, 18);
      path.lineTo(20, 6);
      break;
    case Symbol::trash:
      path.moveTo(4, 6);
      path.lineTo(20, 6);
      path.moveTo(9, 6);
      path.lineTo(9, 3.5);
      path.lineTo(15, 3.5);
      path.lineTo(15, 6);
      path.moveTo(6, 6);
      path.lineTo(7, 21);
      path.lineTo(17, 21);
      path.lineTo(18, 6);
      path.moveTo(10, 10);
      path.lineTo(10, 17);
      path.moveTo(14, 10);
      path.lineTo(14, 17);
      break;
    case Symbol::clock:
      path.addEllipse(QRectF(3, 3, 18, 18));
      path.moveTo(12, 7);
      path.lineTo(12, 12);
      path.lineTo(16, 14);
      break;
    case Symbol::keyboard:
      path.addRoundedRect(QRectF(2, 6, 20, 13), 2, 2);
      for (qreal x : {6.0, 10.0, 14.0, 18.0}) {
        path.moveTo(x, 10);
        path.lineTo(x + 0.01, 10);
      }
      path.moveTo(8, 15);
      path.lineTo(16, 15);
      break;
    case Symbol::people:
      path.addEllipse(QRectF(5, 5, 6, 6));
      path.moveTo(2, 19);
      path.cubicTo(2, 14, 14, 14, 14, 19);
      path.addEllipse(QRectF(14, 6, 5, 5));
      path.moveTo(15.5, 14);
      path.cubicTo(19, 13.5, 22, 15, 22, 18);
      break;
    case Symbol::openExternal:
      path.moveTo(11, 4);
      path.lineTo(5, 4);
      path.lineTo(4, 5);
      path.lineTo(4, 19);
      path.lineTo(5, 20);
      path.lineTo(19, 20);
      path.lineTo(20, 19);
      path.lineTo(20, 13);
      path.moveTo(14, 4);
      path.lineTo(20, 4);
      path.lineTo(20, 10);
      path.moveTo(20, 4);
      path.lineTo(11, 13);
      break;
  }
  return path;
}

}  // namespace

void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& bounds, const QColor& color) {
  const qreal side = std::min(bounds.width(), bounds.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(bounds.center().x() - side / 2, bounds.center().y() - side / 2);
  painter.scale(side / 24, side / 24);
  painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline(symbol));
  painter.restore();
}

QIcon symbolIcon(Symbol symbol, const QColor& color, int size) {
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  drawSymbol(painter, symbol, QRectF(0, 0, size, size), color);
  painter.end();
  QIcon icon(pixmap);
  // Disabled controls show the symbol dimmed, like their text.
  QColor dimmed = color;
  dimmed.setAlphaF(color.alphaF() * 0.4);
  QPixmap disabled(QSize(size, size) * ratio);
  disabled.setDevicePixelRatio(ratio);
  disabled.fill(Qt::transparent);
  QPainter disabledPainter(&disabled);
  drawSymbol(disabledPainter, symbol, QRectF(0, 0, size, size), dimmed);
  disabledPainter.end();
  icon.addPixmap(disabled, QIcon::Disabled);
  return icon;
}

}  // namespace quill
