#pragma once
// Measures of captured audio for tests: the frequency of a tone (from its
// rising zero crossings, interpolated between samples), the RMS level, and
// the level of one frequency in a mix (for audio that holds several tones).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

namespace qmtest {

// The tone's frequency in Hz, or nullopt when fewer than two rising zero
// crossings are found (silence, noise around zero is not a tone).
inline std::optional<double> toneFrequency(std::span<const float> samples, double sampleRate) {
  std::optional<double> first;
  double last = 0;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const float a = samples[i - 1];
    const float b = samples[i];
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(-a) / static_cast<double>(b - a);
      if (!first) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2 || last <= *first) return std::nullopt;
  return static_cast<double>(crossings - 1) * sampleRate / (last - *first);
}

// The amplitude of the `frequency` component (Goertzel over the whole span):
// about the tone's peak amplitude for a pure tone, near 0 when it is absent.
inline double toneLevel(std::span<const float> samples, double sampleRate, double frequency) {
  if (samples.empty()) return 0;
  const double coefficient = 2 * std::cos(2 * M_PI * frequency / sampleRate);
  double previous = 0, beforePrevious = 0;
  for (float sample : samples) {
    const double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

inline double rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace qmtest
