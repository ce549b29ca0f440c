#pragma once
// Our own glyphs for the symbols the interface names ("gear",
// "lock.shield.fill", "doc.on.doc", "trash", ...), drawn as vector paths in
// the colour they are given, so that they read on dark and light backgrounds
// alike. A ".fill" symbol is a filled shape with its inner mark cut out.
// Main thread only (uses the toolkit's painter and fonts).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <string_view>

class QPainter;

namespace quill {

// Whether a glyph of that name exists.
bool hasSymbol(std::string_view name);

// Draws the glyph into `bounds` (kept square, centred) with the painter's
// transformation; nothing for an unknown name. A ".fill" glyph clears its
// marks out of what lies below, so draw those onto a transparent pixmap
// (symbolPixmap), not straight onto a widget.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& bounds, const QColor& color);

// The glyph at `size` device-independent pixels, for the given device pixel
// ratio; a transparent image for an unknown name.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio = 1);

// The glyph as an icon: `color` when enabled, `color` at 35 % when disabled.
QIcon symbolIcon(std::string_view name, const QColor& color);

}  // namespace quill
