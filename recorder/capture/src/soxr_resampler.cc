#include "soxr_resampler.h"

#include <soxr.h>

namespace plenum {

struct SoxrResampler::Impl {
  soxr_t soxr = nullptr;
  ~Impl() {
    if (soxr) soxr_delete(soxr);
  }
};

SoxrResampler::SoxrResampler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SoxrResampler::~SoxrResampler() = default;

std::unique_ptr<SoxrResampler> SoxrResampler::create(double inputRate, double outputRate) {
  if (!(inputRate > 0) || !(outputRate > 0)) return nullptr;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  auto impl = std::make_unique<Impl>();
  impl->soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
  if (error || !impl->soxr) return nullptr;
  return std::unique_ptr<SoxrResampler>(new SoxrResampler(std::move(impl)));
}

std::ptrdiff_t SoxrResampler::process(const float* input, std::size_t frames, float* output, std::size_t capacity) {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  soxr_error_t error = soxr_process(impl_->soxr, input, frames, &consumed, output, capacity, &produced);
  if (error) return -1;
  return static_cast<std::ptrdiff_t>(produced);
}

}  // namespace plenum
