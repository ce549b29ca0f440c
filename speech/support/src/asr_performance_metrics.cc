#include "hearken/asr_performance_metrics.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace hearken {
namespace {

std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

}  // namespace

std::string ASRPerformanceMetrics::summary() const {
  return "Performance Metrics:\n- Preprocessor: " + format("%.3f", preprocessorTime) +
         "s\n- Encoder: " + format("%.3f", encoderTime) + "s\n- Decoder: " + format("%.3f", decoderTime) +
         "s\n- Total: " + format("%.3f", totalProcessingTime) + "s\n- RTFx: " + format("%.1f", rtfx) +
         "x real-time\n- Peak Memory: " + format("%.1f", peakMemoryMB) + " MB\n- GPU Utilization: " +
         (gpuUtilization ? format("%.1f%%", *gpuUtilization) : std::string("N/A"));
}

void to_json(nlohmann::json& json, const ASRPerformanceMetrics& m) {
  json = {{"preprocessorTime", m.preprocessorTime},
          {"encoderTime", m.encoderTime},
          {"decoderTime", m.decoderTime},
          {"totalProcessingTime", m.totalProcessingTime},
          {"rtfx", m.rtfx},
          {"peakMemoryMB", m.peakMemoryMB}};
  if (m.gpuUtilization) json["gpuUtilization"] = *m.gpuUtilization;
}

void from_json(const nlohmann::json& json, ASRPerformanceMetrics& m) {
  m.preprocessorTime = json.at("preprocessorTime").get<double>();
  m.encoderTime = json.at("encoderTime").get<double>();
  m.decoderTime = json.at("decoderTime").get<double>();
  m.totalProcessingTime = json.at("totalProcessingTime").get<double>();
  m.rtfx = json.at("rtfx").get<float>();
  m.peakMemoryMB = json.at("peakMemoryMB").get<float>();
  m.gpuUtilization.reset();
  if (auto it = json.find("gpuUtilization"); it != json.end() && !it->is_null()) m.gpuUtilization = it->get<float>();
}

}  // namespace hearken
