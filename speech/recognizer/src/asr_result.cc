#include "hearken/asr_result.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "hearken/vocabulary.h"

namespace hearken {
namespace {

bool startsWordMarkerOrSpace(std::string_view text) { return text.starts_with(kWordMarker) || text.starts_with(' '); }

template <class T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

template <class T>
void getOptional(const nlohmann::json& json, const char* key, std::optional<T>& value) {
  value.reset();
  if (auto it = json.find(key); it != json.end() && !it->is_null()) value = it->get<T>();
}

}  // namespace

float ASRResult::rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }

ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                                   std::optional<std::vector<std::string>> applied) const {
  ASRResult copy = *this;
  copy.text = std::move(newText);
  copy.ctcDetectedTerms = std::move(detected);
  copy.ctcAppliedTerms = std::move(applied);
  return copy;
}

std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens) {
  std::vector<WordTiming> words;
  std::string current;
  double start = 0;
  double end = 0;
  auto finish = [&] {
    const auto trimmed = base::text::trim(current, base::text::TrimSet::whitespace);
    if (!trimmed.empty()) words.push_back({std::string(trimmed), start, end});
    current.clear();
  };
  for (const auto& token : tokens) {
    const std::string& text = token.token;
    if (text.empty() || text == "<blank>" || text == "<pad>" || text == "<unk>") continue;
    const bool newWord = startsWordMarkerOrSpace(text);
    if (!newWord && !current.empty()) {
      current += text;
      end = token.endTime;
      continue;
    }
    finish();
    if (text.starts_with(kWordMarker)) {
      current = text.substr(kWordMarker.size());
    } else if (text.starts_with(' ')) {
      current = text.substr(1);
    } else {
      current = text;
    }
    start = token.startTime;
    end = token.endTime;
  }
  finish();
  return words;
}

void to_json(nlohmann::json& json, const TokenTiming& t) {
  json = {{"token", t.token}, {"tokenId", t.tokenId}, {"startTime", t.startTime}, {"endTime", t.endTime},
          {"confidence", t.confidence}};
}

void from_json(const nlohmann::json& json, TokenTiming& t) {
  TokenTiming read;
  read.token = json.at("token").get<std::string>();
  read.tokenId = json.at("tokenId").get<std::int64_t>();
  read.startTime = json.at("startTime").get<double>();
  read.endTime = json.at("endTime").get<double>();
  read.confidence = json.at("confidence").get<float>();
  t = std::move(read);
}

void to_json(nlohmann::json& json, const WordTiming& w) {
  json = {{"word", w.word}, {"startTime", w.startTime}, {"endTime", w.endTime}};
}

void from_json(const nlohmann::json& json, WordTiming& w) {
  WordTiming read;
  read.word = json.at("word").get<std::string>();
  read.startTime = json.at("startTime").get<double>();
  read.endTime = json.at("endTime").get<double>();
  w = std::move(read);
}

void to_json(nlohmann::json& json, const ASRResult& r) {
  json = {{"text", r.text}, {"confidence", r.confidence}, {"duration", r.duration},
          {"processingTime", r.processingTime}};
  putOptional(json, "tokenTimings", r.tokenTimings);
  putOptional(json, "performanceMetrics", r.performanceMetrics);
  putOptional(json, "ctcDetectedTerms", r.ctcDetectedTerms);
  putOptional(json, "ctcAppliedTerms", r.ctcAppliedTerms);
}

void from_json(const nlohmann::json& json, ASRResult& r) {
  ASRResult read;
  read.text = json.at("text").get<std::string>();
  read.confidence = json.at("confidence").get<float>();
  read.duration = json.at("duration").get<double>();
  read.processingTime = json.at("processingTime").get<double>();
  getOptional(json, "tokenTimings", read.tokenTimings);
  getOptional(json, "performanceMetrics", read.performanceMetrics);
  getOptional(json, "ctcDetectedTerms", read.ctcDetectedTerms);
  getOptional(json, "ctcAppliedTerms", read.ctcAppliedTerms);
  r = std::move(read);
}

}  // namespace hearken
