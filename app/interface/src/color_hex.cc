#include "quill/interface/color_hex.h"

#include <cstdint>

namespace quill {

namespace {

bool isLetterOrDigit(QChar c) { return c.isLetterOrNumber(); }

}  // namespace

QColor colorFromHex(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && !isLetterOrDigit(text[begin])) ++begin;
  while (end > begin && !isLetterOrDigit(text[end - 1])) --end;
  const QStringView digits = text.mid(begin, end - begin);

  std::uint64_t value = 0;
  for (QChar c : digits) {
    const int digit = c.unicode() < 128 ? QChar(c).digitValue() : -1;
    int hex = -1;
    if (digit >= 0 && digit <= 9) {
      hex = digit;
    } else if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
      hex = c.unicode() - 'a' + 10;
    } else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) {
      hex = c.unicode() - 'A' + 10;
    }
    if (hex < 0) break;
    value = value * 16 + static_cast<std::uint64_t>(hex);
  }

  int red = 1, green = 1, blue = 0, alpha = 1;
  switch (digits.size()) {
    case 3:
      red = static_cast<int>((value >> 8) & 0xF) * 17;
      green = static_cast<int>((value >> 4) & 0xF) * 17;
      blue = static_cast<int>(value & 0xF) * 17;
      alpha = 255;
      break;
    case 6:
    case 8:
      red = static_cast<int>((value >> 16) & 0xFF);
      green = static_cast<int>((value >> 8) & 0xFF);
      blue = static_cast<int>(value & 0xFF);
      alpha = digits.size() == 8 ? static_cast<int>((value >> 24) & 0xFF) : 255;
      break;
    default:
      break;
  }
  return QColor(red, green, blue, alpha);
}

}  // namespace quill
