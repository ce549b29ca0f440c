#pragma once
// Symbols: the product's own small line icons, drawn on a 24-unit grid in
// one colour, so that they read on light and dark panels alike (the caller
// passes the colour of the text beside them). Main thread only (QPixmap).

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace quill {

enum class Symbol {
  microphone,       // the dictation mode
  note,             // the note mode
  envelope,         // the message mode
  document,         // the article mode
  bolt,             // the on-device mode
  turningArrows,    // work in progress
  closeCircle,      // close
  insertText,       // insert
  copy,             // copy
  checkmark,        // done
  trash,            // delete
  clock,            // history
  keyboard,         // the shortcut
  people,           // a meeting
  openExternal,     // opens in the browser
};

// Draws `symbol` into `bounds` (kept square, centred) in `color`.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& bounds, const QColor& color);

// The symbol as an icon of `size` logical pixels (sharp on high-density
// screens).
QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 16);

}  // namespace quill
