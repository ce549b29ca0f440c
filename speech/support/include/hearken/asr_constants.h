#pragma once
// The fixed numbers of the recognizer's audio and model geometry.

#include <cmath>
#include <string_view>

namespace hearken {

struct ASRConstants {
  static constexpr int sampleRate = 16000;
  static constexpr int maxModelSamples = 240000;
  static constexpr double maxDurationSeconds = 15.0;
  static constexpr int samplesPerEncoderFrame = 1280;
  static constexpr double secondsPerEncoderFrame = 0.08;
  static constexpr int melHopSize = 160;
  static constexpr int encoderSubsampling = 8;
  static constexpr int encoderHiddenSize = 1024;
  static constexpr int decoderHiddenSize = 640;
  static constexpr double minimumAudioDurationSeconds = 0.3;
  static constexpr float minConfidence = 0.1f;
  static constexpr float maxConfidence = 1.0f;
  static constexpr std::string_view sentencePieceWordBoundary = "\u2581";

  // ⌈count ÷ 1280⌉.
  static int calculateEncoderFrames(long long sampleCount) {
    return static_cast<int>(std::ceil(static_cast<double>(sampleCount) / samplesPerEncoderFrame));
  }
  // rate × 0.3, truncated toward zero.
  static int minimumRequiredSamples(int forSampleRate) {
    return static_cast<int>(forSampleRate * minimumAudioDurationSeconds);
  }
};

}  // namespace hearken
