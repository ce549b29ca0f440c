#pragma once
// WaveformConfiguration: everything that decides how a WaveformView looks.
// The creator gives every field; the recording panel's two instances are
// below.

#include <QColor>
#include <chrono>

namespace quill {

enum class WaveformRenderMode {
  // Every bar shows the same smoothed level, shaped by its own weight and a
  // slow breathing motion.
  reactive,
  // Bar i shows the i-th entry of a level history; the newest is at the right.
  scrolling,
  // Heights follow a sine wave that travels to the right; the level is ignored.
  travelingWave,
};

struct WaveformConfiguration {
  QColor barColor;
  // Fraction of each bar's slot that stays empty.
  double barSpacing = 0;
  // Corner radius as a fraction of the bar width, capped at half its height.
  double cornerRadius = 0;
  // Smallest and largest bar height, as fractions of the view height.
  double minBarHeight = 0;
  double maxBarHeight = 1;
  // A level below this draws a flat bar (reactive and scrolling).
  double silenceThreshold = 0;
  // Height in pixels (not a fraction) of a flat bar.
  double flatLineHeight = 0;
  double sensitivityFactor = 1;
  double powerFactor = 1;
  // A negative count draws nothing, as 0 does.
  int numberOfBars = 0;
  // Fixed height of the view in pixels.
  double height = 0;
  // Carried with the configuration; the view does not apply it.
  std::chrono::milliseconds barAnimation{0};
  WaveformRenderMode renderMode = WaveformRenderMode::reactive;
};

// The recording panel's live level and its "Polishing..." wave.
WaveformConfiguration liveLevelWaveform(const QColor& barColor);
WaveformConfiguration polishingWaveform(const QColor& barColor);

}  // namespace quill
