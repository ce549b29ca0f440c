#include "quill/interface/settings_text.h"

#include <QLabel>
#include <QMessageBox>

#include "quill/interface/settings_colors.h"
#include "quill/interface/symbol_image.h"

namespace quill {

QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Inside a button a label would take the button's text colour.
  label->setForegroundRole(QPalette::WindowText);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* weightedLabel(const QString& text, QFont::Weight weight, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  QFont font = label->font();
  font.setWeight(weight);
  label->setFont(font);
  return label;
}

void makeSecondary(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
  label->setPalette(palette);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  makeSecondary(label);
  return label;
}

QFont captionFont(const QFont& base) {
  QFont font = base;
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
  } else {
    font.setPixelSize(qMax(9, font.pixelSize() * 85 / 100));
  }
  return font;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
  QLabel* label = secondaryLabel(text, parent);
  label->setFont(captionFont(label->font()));
  label->setWordWrap(true);
  return label;
}

QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolPixmap(symbol, color, size, label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  return label;
}

void showPlainWarning(QWidget* parent, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QString formatFileSize(std::int64_t bytes) {
  if (bytes < 1000) return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (value >= 999.95 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  // Kilobytes in whole numbers; larger units keep one decimal below 100.
  const int decimals = unit == 0 || value >= 100 ? 0 : 1;
  QString number = QString::number(value, 'f', decimals);
  if (number.endsWith(QStringLiteral(".0"))) number.chop(2);
  return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

}  // namespace quill
