#include "quill/interface/text_styles.h"

namespace quill {

namespace {

QColor faded(const QPalette& palette, qreal alpha) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

QColor primaryTextColor(const QPalette& palette) { return palette.color(QPalette::WindowText); }
QColor secondaryTextColor(const QPalette& palette) { return faded(palette, 0.6); }
QColor tertiaryTextColor(const QPalette& palette) { return faded(palette, 0.35); }
bool isDarkScheme(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace quill
