#pragma once
// SoxrResampler: streaming resampling of mono 32-bit float audio with
// libsoxr (high quality, one thread). Keeps its filter state between calls;
// its first outputs are shorter by the filter's delay. Not thread-safe.
// Internal to plenum_capture.

#include <cstddef>
#include <memory>

namespace plenum {

class SoxrResampler {
 public:
  // Null when libsoxr refuses the rates.
  static std::unique_ptr<SoxrResampler> create(double inputRate, double outputRate);
  ~SoxrResampler();
  SoxrResampler(const SoxrResampler&) = delete;
  SoxrResampler& operator=(const SoxrResampler&) = delete;

  // Resamples `frames` input samples into `output`; the number written
  // (at most `capacity`), or -1 on an error.
  std::ptrdiff_t process(const float* input, std::size_t frames, float* output, std::size_t capacity);

 private:
  struct Impl;
  explicit SoxrResampler(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plenum
