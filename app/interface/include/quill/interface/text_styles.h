#pragma once
// The label styles of the interface, read from a widget's palette: primary
// (the text colour), secondary and tertiary (the text colour, fainter), and
// whether the palette is a dark scheme.

#include <QColor>
#include <QPalette>

namespace quill {

QColor primaryTextColor(const QPalette& palette);
QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);
bool isDarkScheme(const QPalette& palette);

}  // namespace quill
