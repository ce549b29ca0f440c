#include "quill/interface/waveform_configuration.h"

namespace quill {

WaveformConfiguration liveLevelWaveform(const QColor& barColor) {
  return {.barColor = barColor,
          .barSpacing = 0.55,
          .cornerRadius = 1.0,
          .minBarHeight = 0.07,
          .maxBarHeight = 1.0,
          .silenceThreshold = 0.02,
          .flatLineHeight = 2.0,
          .sensitivityFactor = 4.0,
          .powerFactor = 0.55,
          .numberOfBars = 100,
          .height = 48,
          .barAnimation = std::chrono::milliseconds(40),
          .renderMode = WaveformRenderMode::reactive};
}

WaveformConfiguration polishingWaveform(const QColor& barColor) {
  return {.barColor = barColor,
          .barSpacing = 0.55,
          .cornerRadius = 1.0,
          .minBarHeight = 0.07,
          .maxBarHeight = 0.72,
          .silenceThreshold = 0.0,
          .flatLineHeight = 2.0,
          .sensitivityFactor = 2.4,
          .powerFactor = 0.65,
          .numberOfBars = 100,
          .height = 48,
          .barAnimation = std::chrono::milliseconds(50),
          .renderMode = WaveformRenderMode::travelingWave};
}

}  // namespace quill
