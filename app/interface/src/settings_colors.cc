#include "quill/interface/settings_colors.h"

#include "quill/interface/color_hex.h"

namespace quill {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor accentColor(Accent accent, const QPalette& palette) {
  struct Pair {
    QRgb dark;
    QRgb light;
  };
  static constexpr Pair kColors[] = {
      {0x0A84FF, 0x007AFF},  // blue
      {0xFF9F0A, 0xC75F00},  // orange
      {0x40C8E0, 0x1F8FA3},  // teal
      {0x30D158, 0x248A3D},  // green
      {0x5E5CE6, 0x5856D6},  // indigo
      {0xFFD60A, 0xA88600},  // yellow
      {0x98989D, 0x6E6E73},  // grey
      {0xFF453A, 0xD70015},  // red
      {0xBF5AF2, 0xAF52DE},  // purple
  };
  const Pair& pair = kColors[static_cast<int>(accent)];
  return QColor::fromRgb(isDark(palette) ? pair.dark : pair.light);
}

QColor primaryTextColor(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor secondaryTextColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.55f);
  return color;
}

QColor tertiaryTextColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.35f);
  return color;
}

QColor panelColor() { return colorFromHex(u"#161617"); }

}  // namespace quill
