#include "quill/interface/symbol_image.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>
#include <map>
#include <string>

namespace quill {

namespace {

// Every glyph is drawn in a 24 x 24 box with the pen and brush of its colour;
// `cut` paints with the composition mode that clears, for the marks of
// ".fill" symbols.
struct Glyph {
  QPainter& p;
  QColor color;

  void stroke(const QPainterPath& path, qreal width = 1.8) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  void fill(const QPainterPath& path) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
  }
  // Clears `path` (filled, or stroked with `width` > 0) out of what is drawn.
  void cut(const QPainterPath& path, qreal width = 0) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    if (width > 0) {
      p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
    }
    p.drawPath(path);
    p.restore();
  }
};

QPainterPath circle(qreal cx, qreal cy, qreal r) {
  QPainterPath path;
  path.addEllipse(QPointF(cx, cy), r, r);
  return path;
}

QPainterPath text(const QString& mark, qreal cx, qreal baseline, qreal pixelSize) {
  QFont font;
  font.setPixelSize(static_cast<int>(pixelSize));
  font.setBold(true);
  QPainterPath path;
  path.addText(0, 0, font, mark);
  const QRectF bounds = path.boundingRect();
  return path.translated(cx - bounds.center().x(), baseline);
}

// A mark centred in the circle: the "!", "?" and "i" of the round symbols.
QPainterPath centredMark(const QString& mark) {
  QPainterPath path = text(mark, 12, 0, 15);
  const QRectF bounds = path.boundingRect();
  return path.translated(0, 12 - bounds.center().y());
}

QPainterPath checkmark() {
  QPainterPath path;
  path.moveTo(7.5, 12.5);
  path.lineTo(10.8, 15.8);
  path.lineTo(16.8, 8.8);
  return path;
}

// Head and shoulders of a person centred at `cx`, with the head at `headY`.
QPainterPath person(qreal cx, qreal headY, qreal scale) {
  QPainterPath path;
  path.addEllipse(QPointF(cx, headY), 3.2 * scale, 3.2 * scale);
  QPainterPath body;
  body.moveTo(cx - 6 * scale, headY + 10 * scale);
  body.cubicTo(cx - 6 * scale, headY + 4.5 * scale, cx + 6 * scale, headY + 4.5 * scale, cx + 6 * scale,
               headY + 10 * scale);
  body.closeSubpath();
  return path.united(body);
}

QPainterPath shield() {
  QPainterPath path;
  path.moveTo(12, 2.5);
  path.lineTo(19.5, 5.5);
  path.cubicTo(19.5, 13, 17, 18.5, 12, 21.5);
  path.cubicTo(7, 18.5, 4.5, 13, 4.5, 5.5);
  path.closeSubpath();
  return path;
}

QPainterPath smallLock(qreal cx, qreal cy) {
  QPainterPath path;
  path.addRoundedRect(QRectF(cx - 3.5, cy - 1, 7, 5.5), 1, 1);
  QPainterPath shackle;
  shackle.moveTo(cx - 2.2, cy - 1);
  shackle.arcTo(QRectF(cx - 2.2, cy - 5.4, 4.4, 6), 180, -180);
  QPainterPathStroker stroker;
  stroker.setWidth(1.4);
  return path.united(stroker.createStroke(shackle));
}

QPainterPath star(qreal cx, qreal cy, qreal r) {
  // A four-pointed sparkle.
  QPainterPath path;
  path.moveTo(cx, cy - r);
  path.quadTo(cx, cy, cx + r, cy);
  path.quadTo(cx, cy, cx, cy + r);
  path.quadTo(cx, cy, cx - r, cy);
  path.quadTo(cx, cy, cx, cy - r);
  return path;
}

QPainterPath lines(qreal x, qreal y, qreal width, int count, qreal gap) {
  QPainterPath path;
  for (int i = 0; i < count; ++i) {
    path.moveTo(x, y + i * gap);
    path.lineTo(x + (i == count - 1 ? width * 0.6 : width), y + i * gap);
  }
  return path;
}

QPainterPath gear(qreal outer, qreal inner, int teeth) {
  QPainterPath path;
  for (int i = 0; i < teeth * 2; ++i) {
    const qreal angle = M_PI * i / teeth;
    const qreal r = i % 2 == 0 ? outer : inner;
    const qreal half = M_PI / teeth / 2.2;
    const QPointF a(12 + r * qCos(angle - half), 12 + r * qSin(angle - half));
    const QPointF b(12 + r * qCos(angle + half), 12 + r * qSin(angle + half));
    if (i == 0) path.moveTo(a); else path.lineTo(a);
    path.lineTo(b);
  }
  path.closeSubpath();
  return path;
}

QPainterPath wave(qreal x, bool right) {
  QPainterPath path;
  const qreal dir = right ? 1 : -1;
  path.moveTo(x, 8);
  path.quadTo(x + 2.2 * dir, 12, x, 16);
  path.moveTo(x + 2.6 * dir, 6);
  path.quadTo(x + 5.4 * dir, 12, x + 2.6 * dir, 18);
  return path;
}

QPainterPath keyboardBody() {
  QPainterPath body;
  body.addRoundedRect(QRectF(2.5, 6, 19, 12.5), 2.5, 2.5);
  return body;
}

QPainterPath keyboardKeys() {
  QPainterPath keys;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 5; ++col) keys.addRect(QRectF(5.2 + col * 3, 8.6 + row * 3, 1.6, 1.6));
  }
  keys.addRoundedRect(QRectF(8, 14.6, 8, 1.6), 0.8, 0.8);
  return keys;
}

// Two arrows chasing each other round a circle.
QPainterPath turningArrows() {
  QPainterPath path;
  const QRectF ring(4, 4, 16, 16);
  path.arcMoveTo(ring, 20);
  path.arcTo(ring, 20, 150);
  path.moveTo(4.5, 8.5);
  path.lineTo(5, 12.5);
  path.lineTo(8.5, 10.5);
  path.arcMoveTo(ring, 200);
  path.arcTo(ring, 200, 150);
  path.moveTo(19.5, 15.5);
  path.lineTo(19, 11.5);
  path.lineTo(15.5, 13.5);
  return path;
}

using Draw = std::function<void(Glyph&)>;

const std::map<std::string, Draw, std::less<>>& glyphs() {
  static const std::map<std::string, Draw, std::less<>> table{
      {"circle", [](Glyph& g) { g.stroke(circle(12, 12, 9)); }},
      {"person.circle",
       [](Glyph& g) {
         g.stroke(circle(12, 12, 9.5));
         QPainterPath clip = circle(12, 12, 9.5);
         g.p.setClipPath(clip);
         g.fill(person(12, 9.5, 1.05));
         g.p.setClipping(false);
       }},
      {"person.circle.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         g.cut(person(12, 9.5, 1.05).intersected(circle(12, 12, 8.4)));
       }},
      {"gear",
       [](Glyph& g) {
         g.stroke(gear(9.5, 7.2, 8), 1.6);
         g.stroke(circle(12, 12, 3), 1.6);
       }},
      {"gearshape.fill",
       [](Glyph& g) {
         g.fill(gear(10, 7.6, 8));
         g.cut(circle(12, 12, 3.2));
       }},
      {"text.badge.star",
       [](Glyph& g) {
         g.stroke(lines(3.5, 8, 11, 3, 5));
         g.fill(star(18.5, 6, 4.5));
       }},
      {"person.2.wave.2",
       [](Glyph& g) {
         g.stroke(person(9, 8.5, 0.85).united(person(15, 8.5, 0.85)), 1.3);
         g.stroke(wave(3, false), 1.3);
         g.stroke(wave(21, true), 1.3);
       }},
      {"person.2.wave.2.fill",
       [](Glyph& g) {
         // The front person stands apart from the one behind by a cut-out
         // rim, so the two read as two also at caption size.
         const QPainterPath front = person(9.5, 9.5, 0.9);
         g.fill(person(15, 7.5, 0.8));
         g.cut(front, 2.4);
         g.fill(front);
         g.stroke(wave(3, false), 1.4);
         g.stroke(wave(21, true), 1.4);
       }},
      {"lock",
       [](Glyph& g) {
         QPainterPath body;
         body.addRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
         QPainterPath shackle;
         shackle.moveTo(8, 10.5);
         shackle.arcTo(QRectF(8, 3, 8, 12), 180, -180);
         g.stroke(body);
         g.stroke(shackle);
       }},
      {"lock.shield",
       [](Glyph& g) {
         g.stroke(shield(), 1.6);
         g.fill(smallLock(12, 12.5));
       }},
      {"lock.shield.fill",
       [](Glyph& g) {
         g.fill(shield());
         g.cut(smallLock(12, 12.5));
       }},
      {"keyboard",
       [](Glyph& g) {
         g.stroke(keyboardBody(), 1.6);
         g.fill(keyboardKeys());
       }},
      {"keyboard.fill",
       [](Glyph& g) {
         g.fill(keyboardBody());
         g.cut(keyboardKeys());
       }},
      {"text.book.closed",
       [](Glyph& g) {
         QPainterPath book;
         book.addRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
         book.moveTo(8, 3);
         book.lineTo(8, 21);
         g.stroke(book, 1.6);
         g.stroke(lines(10.5, 8, 6, 2, 3.5), 1.4);
       }},
      {"text.book.closed.fill",
       [](Glyph& g) {
         QPainterPath book;
         book.addRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
         g.fill(book);
         QPainterPath spine;
         spine.moveTo(8, 3);
         spine.lineTo(8, 21);
         g.cut(spine, 1.2);
         g.cut(lines(10.5, 8, 6, 2, 3.5), 1.4);
       }},
      {"clock",
       [](Glyph& g) {
         g.stroke(circle(12, 12, 9.5));
         QPainterPath hands;
         hands.moveTo(12, 6.5);
         hands.lineTo(12, 12);
         hands.lineTo(16, 14);
         g.stroke(hands);
       }},
      {"clock.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         QPainterPath hands;
         hands.moveTo(12, 6.5);
         hands.lineTo(12, 12);
         hands.lineTo(16, 14);
         g.cut(hands, 1.8);
       }},
      {"exclamationmark.circle.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         g.cut(centredMark(QStringLiteral("!")));
       }},
      {"questionmark.circle.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         g.cut(centredMark(QStringLiteral("?")));
       }},
      {"info.circle.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         g.cut(centredMark(QStringLiteral("i")));
       }},
      {"info.circle",
       [](Glyph& g) {
         g.stroke(circle(12, 12, 9.5));
         g.fill(centredMark(QStringLiteral("i")));
       }},
      {"checkmark.circle.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         g.cut(checkmark(), 2.2);
       }},
      {"exclamationmark.triangle.fill",
       [](Glyph& g) {
         QPainterPath triangle;
         triangle.moveTo(12, 2.5);
         triangle.lineTo(22, 20.5);
         triangle.lineTo(2, 20.5);
         triangle.closeSubpath();
         g.p.setPen(QPen(g.color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         g.p.setBrush(g.color);
         g.p.drawPath(triangle);
         QPainterPath mark = text(QStringLiteral("!"), 12, 0, 13);
         g.cut(mark.translated(0, 14.5 - mark.boundingRect().center().y()));
       }},
      {"wand.and.stars",
       [](Glyph& g) {
         QPainterPath wand;
         wand.moveTo(4, 20);
         wand.lineTo(15, 9);
         g.stroke(wand, 2.2);
         g.fill(star(17.5, 5, 3.5).united(star(20, 13, 2.5)).united(star(10, 4, 2.2)));
       }},
      {"sparkles",
       [](Glyph& g) { g.fill(star(10, 13, 7).united(star(18.5, 5.5, 3.5)).united(star(19, 18.5, 2.5))); }},
      {"mic",
       [](Glyph& g) {
         QPainterPath capsule;
         capsule.addRoundedRect(QRectF(9, 2.5, 6, 11.5), 3, 3);
         QPainterPath holder;
         holder.moveTo(5.5, 11);
         holder.arcTo(QRectF(5.5, 5, 13, 12.5), 180, 180);
         holder.moveTo(12, 17.5);
         holder.lineTo(12, 21);
         g.stroke(capsule, 1.6);
         g.stroke(holder, 1.6);
       }},
      {"note.text",
       [](Glyph& g) {
         QPainterPath page;
         page.addRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
         g.stroke(page, 1.6);
         g.stroke(lines(7.5, 9, 9, 3, 3.5), 1.4);
       }},
      {"envelope",
       [](Glyph& g) {
         QPainterPath body;
         body.addRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
         body.moveTo(3.8, 6.8);
         body.lineTo(12, 13);
         body.lineTo(20.2, 6.8);
         g.stroke(body, 1.6);
       }},
      {"doc.richtext",
       [](Glyph& g) {
         QPainterPath page;
         page.moveTo(5, 2.5);
         page.lineTo(14, 2.5);
         page.lineTo(19, 7.5);
         page.lineTo(19, 21.5);
         page.lineTo(5, 21.5);
         page.closeSubpath();
         page.moveTo(14, 2.5);
         page.lineTo(14, 7.5);
         page.lineTo(19, 7.5);
         g.stroke(page, 1.5);
         QPainterPath picture;
         picture.addRect(QRectF(8, 10, 4, 4));
         g.fill(picture);
         g.stroke(lines(8, 17.5, 8, 1, 0), 1.3);
       }},
      {"bolt.shield",
       [](Glyph& g) {
         g.stroke(shield(), 1.6);
         QPainterPath bolt;
         bolt.moveTo(13, 6.5);
         bolt.lineTo(9, 13);
         bolt.lineTo(12, 13);
         bolt.lineTo(11, 17.5);
         bolt.lineTo(15, 11);
         bolt.lineTo(12, 11);
         bolt.closeSubpath();
         g.fill(bolt);
       }},
      {"globe",
       [](Glyph& g) {
         g.stroke(circle(12, 12, 9.5), 1.5);
         QPainterPath meridians;
         meridians.addEllipse(QPointF(12, 12), 4, 9.5);
         meridians.moveTo(2.5, 12);
         meridians.lineTo(21.5, 12);
         meridians.moveTo(4, 7.5);
         meridians.lineTo(20, 7.5);
         meridians.moveTo(4, 16.5);
         meridians.lineTo(20, 16.5);
         g.stroke(meridians, 1.2);
       }},
      {"arrow.triangle.2.circlepath", [](Glyph& g) { g.stroke(turningArrows()); }},
      {"xmark.circle.fill",
       [](Glyph& g) {
         g.fill(circle(12, 12, 10));
         QPainterPath cross;
         cross.moveTo(8.5, 8.5);
         cross.lineTo(15.5, 15.5);
         cross.moveTo(15.5, 8.5);
         cross.lineTo(8.5, 15.5);
         g.cut(cross, 2);
       }},
      {"text.insert",
       [](Glyph& g) {
         QPainterPath path;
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
         g.stroke(path);
       }},
      {"doc.on.doc",
       [](Glyph& g) {
         QPainterPath front;
         front.addRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
         QPainterPath back;
         back.moveTo(16, 5);
         back.lineTo(16, 4.5);
         back.arcTo(QRectF(12, 3, 4, 4), 0, 90);
         back.lineTo(6, 3);
         back.arcTo(QRectF(4, 3, 4, 4), 90, 90);
         back.lineTo(4, 15);
         back.arcTo(QRectF(4, 13, 4, 4), 180, 90);
         back.lineTo(6, 17);
         g.stroke(front);
         g.stroke(back);
       }},
      {"checkmark",
       [](Glyph& g) {
         QPainterPath path;
         path.moveTo(4, 12.5);
         path.lineTo(9.5, 18);
         path.lineTo(20, 6);
         g.stroke(path, 2.2);
       }},
      {"trash",
       [](Glyph& g) {
         QPainterPath path;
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
         g.stroke(path);
       }},
      {"arrow.up.forward.square",
       [](Glyph& g) {
         QPainterPath square;
         square.addRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
         QPainterPath arrow;
         arrow.moveTo(9, 15);
         arrow.lineTo(15.5, 8.5);
         arrow.moveTo(10.5, 8.5);
         arrow.lineTo(15.5, 8.5);
         arrow.lineTo(15.5, 13.5);
         g.stroke(square, 1.6);
         g.stroke(arrow, 1.6);
       }},
  };
  return table;
}

}  // namespace

bool hasSymbol(std::string_view name) { return glyphs().find(name) != glyphs().end(); }

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& bounds, const QColor& color) {
  const auto found = glyphs().find(name);
  if (found == glyphs().end()) return;
  const qreal side = std::min(bounds.width(), bounds.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(bounds.center().x() - side / 2, bounds.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  Glyph glyph{painter, color};
  found->second(glyph);
  painter.restore();
}

QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
  const int pixels = qMax(1, qRound(size * devicePixelRatio));
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&pixmap);
  drawSymbol(painter, name, QRectF(0, 0, size, size), color);
  return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color) {
  QIcon icon;
  QColor disabled = color;
  disabled.setAlphaF(color.alphaF() * 0.35f);
  for (int size : {16, 20, 24, 32, 48}) {
    for (qreal ratio : {1.0, 2.0}) {
      icon.addPixmap(symbolPixmap(name, color, size, ratio), QIcon::Normal);
      icon.addPixmap(symbolPixmap(name, disabled, size, ratio), QIcon::Disabled);
    }
  }
  return icon;
}

}  // namespace quill
