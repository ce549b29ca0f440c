#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hearken/asr_error.h"
#include "hearken/asr_manager.h"
#include "hearken/model_runtime_switch.h"
#include "memory_log.h"

namespace hearken {
namespace {

TEST(ASRConfigTest, DefaultsAndConcurrencyRule) {
  const auto& d = ASRConfig::defaultConfig();
  EXPECT_EQ(d.sampleRate, 16000);
  EXPECT_EQ(d.streamingThreshold, 480000);
  EXPECT_TRUE(d.melChunkContext);
  EXPECT_FALSE(d.dualDecodeArbitration);
  EXPECT_EQ(d.parallelChunkConcurrency, 4);
  for (auto [given, held] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {6, 6}}) {
    EXPECT_EQ(ASRConfig(16000, TdtConfig(), 1024, given, true, 480000, true, false).parallelChunkConcurrency, held);
  }
}

TEST(ASRResultTest, StoredFormKeepsOptionalKeysOut) {
  ASRResult bare{"hi", 0.5f, 1.0, 0.25, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const nlohmann::json json = bare;
  EXPECT_EQ(json.dump(), R"({"confidence":0.5,"duration":1.0,"processingTime":0.25,"text":"hi"})");
  EXPECT_EQ(json.get<ASRResult>(), bare);
  ASRResult full = bare;
  full.tokenTimings = std::vector<TokenTiming>{{" hi", 7, 0.0, 0.08, 0.5f}};
  full = full.withRescoring("hey", std::vector<std::string>{"a"}, std::vector<std::string>{"b"});
  EXPECT_EQ(nlohmann::json(full).get<ASRResult>(), full);
  EXPECT_THROW(nlohmann::json::parse(R"({"text":"x","confidence":1})").get<ASRResult>(), nlohmann::json::exception);
  EXPECT_FLOAT_EQ((ASRResult{"", 0, 10.0, 0.5}).rtfx(), 20.0f);
}

TEST(ASRErrorTest, DescriptionTexts) {
  EXPECT_STREQ(ASRError::fileAccessFailed("/tmp/a.wav", "X").what(), "Failed to access audio file at /tmp/a.wav: X");
  EXPECT_STREQ(ASRError::processingFailed("m").what(), "ASR processing failed: m");
  EXPECT_STREQ(ASRError::notInitialized().what(), "AsrManager not initialized. Call initialize() first.");
  EXPECT_STREQ(ASRError::invalidAudioData().what(),
               "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
  EXPECT_STREQ(ASRError::unsupportedPlatform("u").what(), "u");
}

TEST(WordTimingTest, PiecesJoinIntoWords) {
  const std::vector<TokenTiming> tokens{{"\u2581hel", 1, 0.0, 0.1, 1},   {"<blank>", 0, 0.1, 0.2, 1},
                                        {"lo", 2, 0.2, 0.3, 1},          {"\u2581world", 3, 0.4, 0.5, 1},
                                        {" again", 4, 0.6, 0.7, 1}};
  EXPECT_EQ(buildWordTimings(tokens), (std::vector<WordTiming>{{"hello", 0.0, 0.3}, {"world", 0.4, 0.5},
                                                                {"again", 0.6, 0.7}}));
  EXPECT_EQ(buildWordTimings({{"un", 1, 0, 1, 1}, {"\u2581marked", 2, 1, 2, 1}}),
            (std::vector<WordTiming>{{"un", 0, 1}, {"marked", 1, 2}}));
}

// Text, timings and confidence read the installed vocabulary.
class TokenOutputTest : public ::testing::Test {
 protected:
  std::shared_ptr<AsrManager> manager(std::map<std::string, std::string, std::less<>> environment = {}) {
    AsrModels models;
    models.vocabulary = std::make_shared<const Vocabulary>(
        Vocabulary{{1, "\u2581hel"}, {2, "lo"}, {3, "\u2581"}, {4, "\u2581world"}, {5, ""}});
    AsrManager::Services services;
    services.log = log;
    services.environment = fixedEnvironment(std::move(environment));
    return AsrManager::create(ASRConfig(), models, services);
  }
  std::shared_ptr<test::MemoryLog> log = std::make_shared<test::MemoryLog>();
};

TEST_F(TokenOutputTest, TextJoinsPiecesAndSkipsUnknownIds) {
  auto m = manager();
  EXPECT_EQ(m->convertTokensToText({1, 2}), "hello");
  EXPECT_EQ(m->convertTokensToText({1, 2, 3, 4, 99, 5}), "hello  world");
  EXPECT_EQ(m->convertTokensToText({}), "");
  EXPECT_FALSE(m->isAvailable());  // a vocabulary alone is no model set
}

TEST_F(TokenOutputTest, TimingsFollowFramesDelayAndDurations) {
  struct Case {
    std::optional<std::string> delay;
    std::vector<int> frames;
    std::vector<int> durations;
    std::vector<std::pair<double, double>> expected;
  } cases[] = {
      {std::nullopt, {10}, {2}, {{0.72, 0.88}}},
      {std::nullopt, {10}, {0}, {{0.72, 0.80}}},
      {std::nullopt, {0, 10}, {}, {{0.0, 0.72}, {0.72, 0.80}}},
      {std::nullopt, {10, 10}, {}, {{0.72, 0.80}, {0.72, 0.80}}},
      {std::nullopt, {10, 0}, {}, {{0.0, 0.72}, {0.72, 0.80}}},  // returned in frame order
      {std::nullopt, {10, 12}, {3}, {{0.72, 0.88}, {0.88, 0.96}}},  // durations of another length count as absent
      {"0", {10}, {}, {{0.80, 0.88}}},
      {"+2", {10}, {}, {{0.64, 0.72}}},
      {"abc", {10}, {}, {{0.72, 0.80}}},
      {"", {10}, {}, {{0.72, 0.80}}},
      {" 2", {10}, {}, {{0.72, 0.80}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> environment;
    if (c.delay) environment["TDT_EMISSION_DELAY_FRAMES"] = *c.delay;
    auto m = manager(environment);
    std::vector<int> ids(c.frames.size(), 4);
    std::vector<float> confidences(c.frames.size(), 0.5f);
    const auto timings = m->makeTokenTimings(ids, c.frames, confidences, c.durations);
    ASSERT_EQ(timings.size(), c.expected.size()) << c.delay.value_or("-");
    for (std::size_t i = 0; i < timings.size(); ++i) {
      EXPECT_NEAR(timings[i].startTime, c.expected[i].first, 1e-9) << c.delay.value_or("-") << " " << i;
      EXPECT_NEAR(timings[i].endTime, c.expected[i].second, 1e-9) << c.delay.value_or("-") << " " << i;
    }
  }
  auto m = manager();
  EXPECT_TRUE(m->makeTokenTimings({1, 2}, {1}, {0.5f, 0.5f}, {}).empty());
  EXPECT_EQ(m->makeTokenTimings({99}, {1}, {0.5f}, {}).front().token, "token_99");
  EXPECT_EQ(m->makeTokenTimings({4}, {1}, {0.5f}, {}).front().token, " world");
}

TEST_F(TokenOutputTest, ConfidenceRules) {
  auto m = manager();
  EXPECT_FLOAT_EQ(m->computeConfidence(2, false, {0.05f, 0.05f}), 0.1f);
  EXPECT_FLOAT_EQ(m->computeConfidence(2, false, {0.9f, 1.0f}), 0.95f);
  EXPECT_FLOAT_EQ(m->computeConfidence(2, true, {0.9f, 1.0f}), 0.1f);
  EXPECT_FALSE(log->contains("Expected token confidences"));
  EXPECT_FLOAT_EQ(m->computeConfidence(3, false, {0.9f, 1.0f}), 0.5f);
  EXPECT_TRUE(log->contains("Expected token confidences but got none - this should not happen"));
}

TEST_F(TokenOutputTest, BoundaryDeduplication) {
  auto m = manager();
  struct Case {
    std::vector<int> previous, current;
    std::vector<int> rest;
    int removed;
  } cases[] = {
      {{1, 2, 3, 4}, {3, 4, 5}, {5}, 2},           // exact suffix-prefix overlap
      {{1, 7883}, {7883, 9}, {9}, 1},              // a repeated seam token
      {{1, 2, 3, 4, 5}, {9, 3, 4, 6}, {6}, 3},     // duplicate found after one token
      {{1, 2}, {3, 4}, {3, 4}, 0},
  };
  for (const auto& c : cases) {
    const auto [rest, removed] = m->removeDuplicateTokenSequence(c.previous, c.current, 10);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(removed, c.removed);
  }
}

TEST(ModelRuntimeSwitchTest, ScriptedRuntimeOnlyInDevelopmentMode) {
  struct Case {
    std::optional<std::string> value;
    bool development;
    bool available;
    const char* warning;
  } cases[] = {{std::nullopt, true, false, nullptr},
               {"scripted", true, true, nullptr},
               {"scripted", false, false, "HEARKEN_MODEL_RUNTIME is honoured in development mode only"},
               {"fast", true, false, "HEARKEN_MODEL_RUNTIME=fast is not known"}};
  for (const auto& c : cases) {
    auto log = std::make_shared<test::MemoryLog>();
    std::map<std::string, std::string, std::less<>> variables;
    if (c.value) variables["HEARKEN_MODEL_RUNTIME"] = *c.value;
    testing::internal::CaptureStderr();
    const auto runtime = selectModelRuntime(fixedEnvironment(variables), c.development, log);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runtime->available(), c.available) << c.value.value_or("unset");
    if (c.warning) {
      EXPECT_TRUE(log->contains(c.warning)) << c.warning;
    }
  }
}

TEST(PaddingTest, FrameMultipleWithinTheWindow) {
  struct Case {
    std::size_t count;
    bool enabled;
    std::int64_t length;
  } cases[] = {{4800, true, 5120}, {239000, true, 239360}, {239500, true, 239500},
               {2560, true, 2560}, {4800, false, 4800}};
  for (const auto& c : cases) {
    const auto [samples, length] = AsrManager::padToFrameMultiple(std::vector<float>(c.count, 1.0f), c.enabled);
    EXPECT_EQ(length, c.length) << c.count;
    EXPECT_EQ(static_cast<std::int64_t>(samples.size()), c.length);
  }
}

}  // namespace
}  // namespace hearken
