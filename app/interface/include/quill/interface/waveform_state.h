#pragma once
// WaveformState: what a WaveformView keeps between frames (per-bar weights,
// breathing phases and speeds, the level history and the smoothed level) and
// the geometry of one frame. Seeded once, when the view is first shown;
// advanced by level changes and by the 60 Hz tick. No widget: the view draws
// what bars() gives. Main thread only.

#include <QRectF>
#include <functional>
#include <vector>

#include "quill/interface/waveform_configuration.h"

namespace quill {

class WaveformState {
 public:
  struct Bar {
    QRectF rect;
    // The corner radius, the same in both directions.
    double radius = 0;
  };

  explicit WaveformState(WaveformConfiguration configuration);

  const WaveformConfiguration& configuration() const { return configuration_; }
  // The bar count: numberOfBars, or 0 when it is negative.
  int barCount() const;

  // Fills each array that is still empty (a view shown again keeps its
  // values). `random(low, high)` draws uniformly from [low, high].
  void seed(const std::function<double(double, double)>& random);
  // The level changed to `level` (clamped to 0...1).
  void levelChanged(double level);
  // One 60 Hz step with the current `audioLevel`.
  void tick(double audioLevel);
  // The bars of one frame for a canvas of `width` x `height` at time `t`
  // (seconds); empty for no bars.
  std::vector<Bar> bars(double width, double height, double t) const;

  const std::vector<double>& levels() const { return levels_; }
  const std::vector<double>& bellWeights() const { return bellWeights_; }
  double smoothedLevel() const { return smoothedLevel_; }

 private:
  WaveformConfiguration configuration_;
  std::vector<double> levels_;
  std::vector<double> bellWeights_;
  std::vector<double> breathePhases_;
  std::vector<double> breatheSpeeds_;
  double smoothedLevel_ = 0;
};

}  // namespace quill
