#pragma once
// The colours of the settings pages: the accent colours of symbols and
// marks, each with a variant for dark and for light backgrounds, and the
// primary and secondary text colours of a palette.

#include <QColor>
#include <QPalette>

namespace quill {

enum class Accent { blue, orange, teal, green, indigo, yellow, grey, red, purple };

// True when the palette's window colour is dark.
bool isDark(const QPalette& palette);

// The accent for the palette's background (brighter on dark).
QColor accentColor(Accent accent, const QPalette& palette);

QColor primaryTextColor(const QPalette& palette);
// Text of lesser weight: the primary colour at 55 %.
QColor secondaryTextColor(const QPalette& palette);
// Text of least weight (dates, waiting texts): the primary colour at 35 %.
QColor tertiaryTextColor(const QPalette& palette);

// The card colour of the pages, "#161617".
QColor panelColor();

}  // namespace quill
