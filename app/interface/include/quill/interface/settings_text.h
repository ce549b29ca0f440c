#pragma once
// The text pieces the settings pages share. Every label made here shows its
// text as plain text, never as rich text: much of what the pages show
// (e-mail addresses, errors, progress details) comes from outside.

#include <QFont>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <string_view>

namespace quill {

enum class Accent;

// A plain-text label in the widget's font.
QLabel* plainLabel(const QString& text, QWidget* parent);
// A plain-text label in the given weight (QFont::Medium, QFont::DemiBold, ...).
QLabel* weightedLabel(const QString& text, QFont::Weight weight, QWidget* parent);
// A label in the secondary colour.
QLabel* secondaryLabel(const QString& text, QWidget* parent);
// A caption: smaller, secondary colour, wrapping onto further lines.
QLabel* captionLabel(const QString& text, QWidget* parent);
// A glyph of `size` pixels in `color` (see symbol_image.h).
QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent);

// The caption font: the widget font at 85 %.
QFont captionFont(const QFont& base);
// Text and colour helpers for labels made elsewhere.
void makeSecondary(QLabel* label);

QString fromStd(std::string_view text);

// A tooltip that shows `text` as it is: tooltips take text that looks like
// markup for rich text, so it goes in escaped.
QString plainToolTip(const QString& text);

// A warning box whose texts show as plain text.
void showPlainWarning(QWidget* parent, const QString& title, const QString& text);

// A byte count as file sizes are shown, in decimal units: "483 MB",
// "1.2 GB", "12 KB", "512 bytes".
QString formatFileSize(std::int64_t bytes);

}  // namespace quill
