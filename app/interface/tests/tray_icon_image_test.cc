#include "quill/interface/tray_icon_image.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>

namespace quill {
namespace {

// The icon as a panel of `background` shows it: the number of pixels that
// stand clearly apart from the panel.
int visiblePixels(const QIcon& icon, const QColor& background) {
  QImage panel(64, 64, QImage::Format_RGB32);
  panel.fill(background);
  QPainter painter(&panel);
  painter.drawPixmap(0, 0, icon.pixmap(64, 64));
  painter.end();
  int visible = 0;
  for (int y = 0; y < panel.height(); ++y) {
    for (int x = 0; x < panel.width(); ++x) {
      if (std::abs(qGray(panel.pixel(x, y)) - qGray(background.rgb())) > 128) ++visible;
    }
  }
  return visible;
}

TEST(TrayIconImageTest, ReadsOnLightAndDarkPanels) {
  for (bool development : {false, true}) {
    const QIcon icon = trayIconImage(development);
    for (const QColor& panel : {QColor(Qt::white), QColor(236, 236, 236), QColor(Qt::black), QColor(48, 48, 48)}) {
      // The glyph's strokes cover a few hundred pixels of the 64 x 64 image.
      EXPECT_GT(visiblePixels(icon, panel), 300) << panel.name().toStdString() << " development " << development;
    }
  }
}

}  // namespace
}  // namespace quill
