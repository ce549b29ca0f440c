#pragma once
// AudioSampleRateConverter: a small streaming linear-interpolation resampler
// for mono 32-bit float audio. It carries its fractional read position from
// one buffer to the next (in double precision, so that hours of audio do not
// drift), and never reads past the end of a buffer: the last source frame is
// held instead of interpolating towards the next buffer. Used on the capture
// callback's thread, one buffer at a time; not thread-safe.

#include <memory>

#include "plenum/capture/audio_pcm_buffer.h"

namespace plenum {

class AudioSampleRateConverter {
 public:
  // `targetFormat` is mono 32-bit float; `sourceRate` the rate of the
  // buffers it will be given. Either rate not positive: every output is
  // empty.
  AudioSampleRateConverter(AudioFormat targetFormat, double sourceRate);

  // A new buffer in the target format holding channel 0 of `input`
  // resampled, or null when `input` has no float samples or no buffer could
  // be made. An empty input gives an empty buffer (capacity 1).
  std::shared_ptr<AudioPCMBuffer> convert(const AudioPCMBuffer& input);

  const AudioFormat& targetFormat() const { return targetFormat_; }
  double sourcePosition() const { return sourcePosition_; }

 private:
  const AudioFormat targetFormat_;
  const double sourceFramesPerTargetFrame_;
  double sourcePosition_ = 0;
};

}  // namespace plenum
