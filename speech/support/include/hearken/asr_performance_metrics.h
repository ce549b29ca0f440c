#pragma once
// ASRPerformanceMetrics: the optional timing record of a transcription, with
// a coded JSON form (keys named as the fields; gpuUtilization only when
// present) and a printable summary.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace hearken {

struct ASRPerformanceMetrics {
  double preprocessorTime = 0;
  double encoderTime = 0;
  double decoderTime = 0;
  double totalProcessingTime = 0;
  float rtfx = 0;
  float peakMemoryMB = 0;
  std::optional<float> gpuUtilization;

  std::string summary() const;
  bool operator==(const ASRPerformanceMetrics&) const = default;
};

void to_json(nlohmann::json& json, const ASRPerformanceMetrics& metrics);
// Throws nlohmann::json::exception when a required key is missing or mistyped.
void from_json(const nlohmann::json& json, ASRPerformanceMetrics& metrics);

}  // namespace hearken
