#include "quill/interface/waveform_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimerEvent>
#include <cmath>

namespace quill {

namespace {
constexpr int kTickMilliseconds = 1000 / 60;
}  // namespace

WaveformView::WaveformView(const WaveformConfiguration& configuration, QWidget* parent)
    : QWidget(parent), state_(configuration) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(std::ceil(configuration.height)));
  clock_.start();
}

QSize WaveformView::sizeHint() const { return {state_.barCount() * 3, height()}; }

QSize WaveformView::minimumSizeHint() const { return {0, height()}; }

void WaveformView::setAudioLevel(double level) {
  if (hasLevel_ && level == audioLevel_) return;
  const bool first = !hasLevel_;
  audioLevel_ = level;
  hasLevel_ = true;
  if (!first) state_.levelChanged(level);
}

void WaveformView::setOpacity(qreal opacity) {
  opacity_ = opacity;
  update();
}

void WaveformView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_.seed([](double low, double high) { return low + QRandomGenerator::global()->generateDouble() * (high - low); });
  timer_.start(kTickMilliseconds, Qt::PreciseTimer, this);
}

void WaveformView::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void WaveformView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  state_.tick(audioLevel_);
  update();
}

void WaveformView::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(state_.configuration().barColor);
  const double t = static_cast<double>(clock_.elapsed()) / 1000.0;
  for (const auto& bar : state_.bars(width(), height(), t)) {
    painter.drawRoundedRect(bar.rect, bar.radius, bar.radius);
  }
}

}  // namespace quill
