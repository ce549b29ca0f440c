#include "quill/interface/login_artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace quill {

namespace {

constexpr const char* kImageName = "QMMacLoginImg";

QPixmap drawImage() {
  QPixmap pixmap(1200, 560);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, pixmap.width(), pixmap.height());
  background.setColorAt(0, QColor(0x1b, 0x1f, 0x3b));
  background.setColorAt(1, QColor(0x5b, 0x2a, 0x86));
  painter.fillRect(pixmap.rect(), background);

  // A microphone with sound rings around it.
  const QPointF centre(pixmap.width() / 2.0, pixmap.height() / 2.0);
  painter.setBrush(Qt::NoBrush);
  for (int ring = 1; ring <= 3; ++ring) {
    painter.setPen(QPen(QColor(255, 255, 255, 90 - ring * 20), 6));
    painter.drawEllipse(centre, 110.0 + ring * 60, 110.0 + ring * 60);
  }
  painter.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
  painter.drawRoundedRect(QRectF(centre.x() - 40, centre.y() - 120, 80, 150), 40, 40);
  painter.drawArc(QRectF(centre.x() - 75, centre.y() - 60, 150, 130), 180 * 16, 180 * 16);
  painter.drawLine(QPointF(centre.x(), centre.y() + 70), QPointF(centre.x(), centre.y() + 110));
  return pixmap;
}

}  // namespace

LoginArtwork::LoginArtwork(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QPixmap LoginArtwork::image() {
  QPixmap pixmap;
  if (!QPixmapCache::find(QLatin1String(kImageName), &pixmap)) {
    pixmap = drawImage();
    QPixmapCache::insert(QLatin1String(kImageName), pixmap);
  }
  return pixmap;
}

void LoginArtwork::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.setClipPath(clip);
  // Fill the frame keeping the aspect ratio; what overflows is cropped.
  const QPixmap picture = image();
  const QSize scaled = picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
  painter.drawPixmap(target, picture);
}

}  // namespace quill
