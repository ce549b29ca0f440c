#include "quill/interface/subtle_hover.h"

#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

namespace quill {

namespace {

// Draws its widget with `amount` (0 to 1) added to every colour channel,
// as a brightness adjustment does; transparent pixels stay transparent.
class BrightnessEffect : public QGraphicsEffect {
 public:
  explicit BrightnessEffect(QObject* parent) : QGraphicsEffect(parent) {}

  void setAmount(qreal amount) {
    amount_ = amount;
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset);
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int added = qRound(255 * amount_);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = line[x];
        const int alpha = qAlpha(pixel);
        if (alpha == 0) continue;
        // Premultiplied: the addition scales with the pixel's coverage.
        const int lift = added * alpha / 255;
        auto channel = [&](int value) { return std::min(value + lift, alpha); };
        line[x] = qRgba(channel(qRed(pixel)), channel(qGreen(pixel)), channel(qBlue(pixel)), alpha);
      }
    }
    painter->drawImage(offset, image);
  }

 private:
  qreal amount_ = 0;
};

}  // namespace

SubtleHover::SubtleHover(QWidget* content, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), content_(content), cornerRadius_(cornerRadius) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kReach, kReach, kReach, kReach);
  layout->addWidget(content_);
  setSizePolicy(content_->sizePolicy());
  auto* brightness = new BrightnessEffect(content_);
  // Off until the pointer comes: the plain control is drawn as it is.
  brightness->setEnabled(false);
  content_->setGraphicsEffect(brightness);
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(kDurationMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this, brightness](const QVariant& value) {
    highlight_ = value.toReal();
    brightness->setAmount(kBrightness * highlight_);
    brightness->setEnabled(highlight_ > 0);
    update();
  });
}

void SubtleHover::enterEvent(QEnterEvent*) { setHovering(true); }

void SubtleHover::leaveEvent(QEvent*) { setHovering(false); }

void SubtleHover::setHovering(bool hovering) {
  if (hovering == isHovering_) return;
  isHovering_ = hovering;
  animation_->stop();
  animation_->setStartValue(highlight_);
  animation_->setEndValue(hovering ? 1.0 : 0.0);
  animation_->start();
}

void SubtleHover::paintEvent(QPaintEvent*) {
  if (highlight_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  painter.fillPath(path, QColor(255, 255, 255, qRound(255 * kBackgroundOpacity * highlight_)));
}

}  // namespace quill
