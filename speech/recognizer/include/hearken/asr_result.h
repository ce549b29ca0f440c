#pragma once
// What a transcription returns: ASRResult with its per-token TokenTiming
// list, and the WordTiming record built from token timings. Plain values with
// a JSON form whose keys are the field names; the four optional fields of
// ASRResult are written only when present.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "hearken/asr_performance_metrics.h"

namespace hearken {

struct TokenTiming {
  std::string token;  // the vocabulary piece with "▁" turned into spaces, or "token_<id>"
  std::int64_t tokenId = 0;
  double startTime = 0;  // seconds from the start of the audio
  double endTime = 0;
  float confidence = 0;
  bool operator==(const TokenTiming&) const = default;
};

struct WordTiming {
  std::string word;
  double startTime = 0;
  double endTime = 0;
  bool operator==(const WordTiming&) const = default;
};

struct ASRResult {
  std::string text;
  float confidence = 0;       // 0.1 ... 1.0
  double duration = 0;        // seconds of audio (samples before padding ÷ sample rate)
  double processingTime = 0;  // seconds from the start of recognition to the result
  std::optional<std::vector<TokenTiming>> tokenTimings;
  std::optional<ASRPerformanceMetrics> performanceMetrics;
  std::optional<std::vector<std::string>> ctcDetectedTerms;
  std::optional<std::vector<std::string>> ctcAppliedTerms;

  // duration ÷ processingTime in 32-bit floats (infinite for a zero time).
  float rtfx() const;
  ASRResult withRescoring(std::string text, std::optional<std::vector<std::string>> detected,
                          std::optional<std::vector<std::string>> applied) const;
  bool operator==(const ASRResult&) const = default;
};

// Joins token timings into words: a token starting with "▁" or a space
// begins a word; "<blank>", "<pad>", "<unk>" and empty tokens are skipped.
std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens);

void to_json(nlohmann::json& json, const TokenTiming& timing);
void from_json(const nlohmann::json& json, TokenTiming& timing);
void to_json(nlohmann::json& json, const WordTiming& timing);
void from_json(const nlohmann::json& json, WordTiming& timing);
void to_json(nlohmann::json& json, const ASRResult& result);
// Throws nlohmann::json::exception when a required key is missing or mistyped.
void from_json(const nlohmann::json& json, ASRResult& result);

}  // namespace hearken
