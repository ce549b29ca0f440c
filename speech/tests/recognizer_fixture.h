#pragma once
// Scripted model sets for recognizer tests: a small vocabulary whose words
// are frame codes (code 10 + id yields token id), audio with words at chosen
// frames, and a fixture that writes, loads and installs a set.

#include <map>

#include "hearken/asr_manager.h"
#include "hearken/asr_models.h"
#include "hearken/scripted_model_set.h"
#include "hub_fixture.h"
#include "small_vocabulary.h"

namespace hearken::test {

// The frame code that yields a word.
inline int codeOf(int token) { return 10 + token; }

// A rule: frames with the word's code answer the word, advancing one frame.
inline platform::sim::ScriptedJointRule says(int token, float probability = 0.9f) {
  platform::sim::ScriptedJointRule rule;
  rule.frameCode = codeOf(token);
  rule.token = token;
  rule.probability = probability;
  rule.durationBin = 1;
  return rule;
}

// Rules for every word of the small vocabulary.
inline std::vector<platform::sim::ScriptedJointRule> wordRules() {
  std::vector<platform::sim::ScriptedJointRule> rules;
  for (const auto& [id, piece] : smallVocabulary()) {
    if (id > 0) rules.push_back(says(id));
  }
  return rules;
}

// `samples` of silence with each frame code filling the frame given.
inline std::vector<float> audioWithCodes(std::int64_t samples, const std::map<std::int64_t, int>& codesAtFrames) {
  std::vector<float> audio(static_cast<std::size_t>(samples), 0.0f);
  for (const auto& [frame, code] : codesAtFrames) {
    for (std::int64_t i = frame * 1280; i < std::min(samples, (frame + 1) * 1280); ++i) {
      audio[static_cast<std::size_t>(i)] = platform::sim::scriptedFrameValue(code);
    }
  }
  return audio;
}

// `samples` of silence with each word filling the frame given.
inline std::vector<float> audioWithWords(std::int64_t samples, const std::map<std::int64_t, int>& wordsAtFrames) {
  std::map<std::int64_t, int> codes;
  for (const auto& [frame, token] : wordsAtFrames) codes[frame] = codeOf(token);
  return audioWithCodes(samples, codes);
}

class RecognizerFixture : public HubFixture {
 protected:
  RecognizerFixture() {
    set.vocabulary = smallVocabulary();
    set.rules = wordRules();
  }

  std::filesystem::path modelsRoot() { return dir / "Models"; }
  std::filesystem::path folder(AsrModelVersion version = AsrModelVersion::v3) {
    return modelsRoot() / AsrModelVersionInfo::localFolder(version);
  }

  AsrModels loadSet() {
    set.write(folder(set.version));
    AsrModels::LoadOptions options;
    options.version = set.version;
    return AsrModels::load(modelHub(), folder(set.version), options);
  }

  AsrManager::Services recognizerServices() {
    AsrManager::Services services;
    services.log = log;
    services.temporaryDirectory = dir.path();
    services.environment = fixedEnvironment(environment);
    return services;
  }

  std::shared_ptr<AsrManager> recognizer(ASRConfig config = ASRConfig::defaultConfig()) {
    return AsrManager::create(std::move(config), loadSet(), recognizerServices());
  }

  static ASRResult transcribe(AsrManager& manager, std::vector<float> samples,
                              std::optional<Language> language = std::nullopt) {
    TdtDecoderState state(manager.decoderLayerCount());
    return manager.transcribe(std::move(samples), state, language);
  }

  ScriptedModelSet set;
};

}  // namespace hearken::test
