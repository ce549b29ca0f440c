#include "quill/interface/waveform_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quill {

namespace {

double clampLevel(double level) { return std::clamp(level, 0.0, 1.0); }

}  // namespace

WaveformState::WaveformState(WaveformConfiguration configuration) : configuration_(std::move(configuration)) {}

int WaveformState::barCount() const { return std::max(configuration_.numberOfBars, 0); }

void WaveformState::seed(const std::function<double(double, double)>& random) {
  const int n = barCount();
  const double d = std::max(n - 1, 1);
  if (bellWeights_.empty()) {
    for (int i = 0; i < n; ++i) {
      const double arch = 0.15 + 0.85 * std::abs(std::sin(3 * std::numbers::pi * i / d)) + random(-0.2, 0.2);
      bellWeights_.push_back(std::max(std::min(1.0, arch), 0.1));
    }
  }
  if (breathePhases_.empty()) {
    for (int i = 0; i < n; ++i) breathePhases_.push_back(random(0, 2 * std::numbers::pi));
  }
  if (breatheSpeeds_.empty()) {
    for (int i = 0; i < n; ++i) breatheSpeeds_.push_back(random(0.8, 2.4));
  }
  if (levels_.empty()) levels_.assign(static_cast<std::size_t>(n), 0.0);
}

void WaveformState::levelChanged(double level) {
  const double x = clampLevel(level);
  switch (configuration_.renderMode) {
    case WaveformRenderMode::reactive:
      if (smoothedLevel_ < x) smoothedLevel_ = x;
      break;
    case WaveformRenderMode::scrolling:
      if (!levels_.empty() && static_cast<int>(levels_.size()) >= barCount()) levels_.erase(levels_.begin());
      levels_.push_back(x);
      break;
    case WaveformRenderMode::travelingWave:
      break;
  }
}

void WaveformState::tick(double audioLevel) {
  if (configuration_.renderMode != WaveformRenderMode::reactive) return;
  smoothedLevel_ = 0.25 * clampLevel(audioLevel) + 0.75 * smoothedLevel_;
}

std::vector<WaveformState::Bar> WaveformState::bars(double width, double height, double t) const {
  const int n = barCount();
  std::vector<Bar> result;
  if (n == 0) return result;
  result.reserve(static_cast<std::size_t>(n));
  const auto& c = configuration_;
  const double slot = width / n;
  const double barWidth = (1 - c.barSpacing) * slot;
  const double xOffset = (slot - barWidth) / 2;
  const double cornerCap = c.cornerRadius * barWidth;
  const double d = std::max(n - 1, 1);
  for (int i = 0; i < n; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const double bell = index < bellWeights_.size() ? bellWeights_[index] : 1.0;
    const double phase = index < breathePhases_.size() ? breathePhases_[index] : 0.0;
    const double speed = index < breatheSpeeds_.size() ? breatheSpeeds_[index] : 1.5;
    double h = 0;
    if (c.renderMode == WaveformRenderMode::travelingWave) {
      const double s = std::sin(2 * std::numbers::pi * i / d - 2.6 * t);
      const double e = 0.5 - 0.5 * std::cos((s + 1) * 0.5 * std::numbers::pi);
      h = (e * (c.maxBarHeight - c.minBarHeight) + c.minBarHeight) * height;
    } else {
      const double m = c.renderMode == WaveformRenderMode::reactive
                           ? smoothedLevel_
                           : (index < levels_.size() ? levels_[index] : 0.0);
      if (m < c.silenceThreshold) {
        h = c.flatLineHeight;
      } else {
        const double breathe = 0.15 * std::sin(phase + speed * t * 2.8);
        const double v = bell * (std::pow(m, c.powerFactor) * c.sensitivityFactor) + breathe;
        h = std::min(std::max(v, c.minBarHeight), c.maxBarHeight) * height;
      }
    }
    result.push_back({QRectF(i * slot + xOffset, (height - h) / 2, barWidth, h), std::min(h / 2, cornerCap)});
  }
  return result;
}

}  // namespace quill
