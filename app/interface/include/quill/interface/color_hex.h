#pragma once
// colorFromHex: a colour from its hexadecimal text ("#e5e7eb", "abc",
// "80ff0000"). Never fails: characters that are neither letters nor digits
// are dropped from both ends, the hexadecimal digits from the start are read
// (0 when there are none), and the text's length decides the format:
// 3 digits RGB (each digit doubled), 6 RRGGBB, 8 AARRGGBB. Any other length
// gives an almost black, almost transparent colour (1/255 each of red,
// green and opacity).

#include <QColor>
#include <QStringView>

namespace quill {

QColor colorFromHex(QStringView text);

}  // namespace quill
