#include "plenum/capture/audio_sample_rate_converter.h"

#include <cmath>

namespace plenum {

AudioSampleRateConverter::AudioSampleRateConverter(AudioFormat targetFormat, double sourceRate)
    : targetFormat_(std::move(targetFormat)),
      sourceFramesPerTargetFrame_(sourceRate > 0 && targetFormat_.sampleRate > 0
                                      ? sourceRate / targetFormat_.sampleRate
                                      : 0) {}

std::shared_ptr<AudioPCMBuffer> AudioSampleRateConverter::convert(const AudioPCMBuffer& input) {
  const std::uint32_t n = input.frameLength();
  if (n == 0) return AudioPCMBuffer::make(targetFormat_, 1);
  const float* samples = input.floatChannelData(0);
  if (!samples) return nullptr;
  const std::uint32_t stride = input.stride();
  const double r = sourceFramesPerTargetFrame_;
  double p = sourcePosition_;
  std::uint32_t wanted = 0;
  if (r > 0 && n - p > 0) wanted = static_cast<std::uint32_t>(std::ceil((n - p) / r));
  auto output = AudioPCMBuffer::make(targetFormat_, wanted < 2 ? 1 : wanted);
  if (!output) return nullptr;
  float* out = output->floatChannelData(0);
  if (!out) return nullptr;
  if (!(r > 0)) return output;
  if (p >= n) {
    sourcePosition_ = p - n;
    return output;
  }
  std::uint32_t written = 0;
  while (written < wanted && p < n) {
    const auto i = static_cast<std::uint32_t>(p);
    const float s0 = samples[static_cast<std::size_t>(i) * stride];
    const float s1 = i + 1 < n ? samples[static_cast<std::size_t>(i + 1) * stride] : s0;
    out[written++] = s0 + static_cast<float>(p - i) * (s1 - s0);
    p += r;
  }
  p -= n;
  sourcePosition_ = p > 0 ? p : 0;
  output->setFrameLength(written);
  return output;
}

}  // namespace plenum
