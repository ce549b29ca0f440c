#pragma once
// Pieces the on-device mode's tests share: the lines the services print,
// and scripted speech models that transcribe chosen audio into chosen words
// (see hearken::ScriptedModelSet).

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hearken/scripted_model_set.h"
#include "quill/ultra/line_printer.h"

namespace ultratest {

// Collects printed lines; thread-safe.
class Printed {
 public:
  quill::LinePrinter printer() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Words of the scripted vocabulary; a frame carrying code 10 + id says the word.
inline const std::map<int, std::string>& words() {
  static const std::map<int, std::string> vocabulary{
      {0, "<unk>"}, {1, "\u2581um"}, {2, "\u2581so"}, {3, "\u2581i"}, {4, "\u2581think"}, {5, "\u2581we"},
      {6, "\u2581should"}, {7, "\u2581go"}, {8, "\u2581hello"}, {9, "\u2581world"}};
  return vocabulary;
}

inline int codeOf(int token) { return 10 + token; }

// A model set whose joint network answers each word's frame code with the word.
inline hearken::ScriptedModelSet scriptedSpeech() {
  hearken::ScriptedModelSet set;
  for (const auto& [id, piece] : words()) set.vocabulary[id] = piece;
  for (const auto& [id, piece] : words()) {
    if (id == 0) continue;
    platform::sim::ScriptedJointRule rule;
    rule.frameCode = codeOf(id);
    rule.token = id;
    rule.probability = 0.9f;
    rule.durationBin = 1;
    set.rules.push_back(rule);
  }
  return set;
}

// At least a second of silence with the words at every other frame from frame 2.
inline std::vector<float> spoken(const std::vector<int>& tokens) {
  std::vector<int> codes(std::max<std::size_t>(13, 2 * tokens.size() + 3), 0);
  for (std::size_t i = 0; i < tokens.size(); ++i) codes[2 + 2 * i] = codeOf(tokens[i]);
  return hearken::ScriptedModelSet::audio(codes);
}

// Writes the scripted model folder into a models directory.
inline void installScriptedSpeech(const std::filesystem::path& modelsDirectory) {
  scriptedSpeech().write(modelsDirectory / "parakeet-tdt-0.6b-v3");
}

}  // namespace ultratest
