#include <gtest/gtest.h>

#include <cmath>

#include "hearken/tdt_decoder.h"

namespace hearken {
namespace {

constexpr int kFilterBlank = 8192;

const Vocabulary& vocabulary() {
  static const Vocabulary v{{5, "\u2581the"},  {6, "\u2581\u0434\u043e\u043c"},  {8, "\u2581"},
                            {9, "\u03b1\u0301"}, {42, "\u2581hola"}, {506, "\u2581de"},
                            {1502, "\u2581la"}, {77, "\u2581\u043d\u0435\u0442"}};
  return v;
}

float share(const std::vector<float>& logits, std::size_t i) {
  float sum = 0;
  for (float l : logits) sum += std::exp(l - 3.0f);
  return std::exp(logits[i] - 3.0f) / sum;
}

TEST(TokenFilterTest, ScriptFilterSwapsTokensOutsideTheHintedScript) {
  struct Case {
    const char* what;
    int token;
    std::optional<Language> language;
    std::vector<int> ids;
    std::vector<float> logits;
    int expected;
  } cases[] = {
      {"Cyrillic under english", 6, Language::english, {6, 5, 77}, {3, 2, 1}, 5},
      {"ASCII letters under russian", 5, Language::russian, {5, 42, 77}, {3, 2, 1}, 77},
      {"combining accent fits greek", 9, Language::greek, {5}, {3}, 9},
      {"marker alone fits everything", 8, Language::russian, {5}, {3}, 8},
      {"no fitting candidate", 6, Language::english, {6, 77}, {3, 2}, 6},
      {"blank is never swapped", kFilterBlank, Language::english, {5}, {3}, kFilterBlank},
      {"no hint", 6, std::nullopt, {5}, {3}, 6},
  };
  for (const auto& c : cases) {
    int token = c.token;
    float probability = 0.5f;
    TdtDecoderV3::applyScriptFilter(token, probability, &c.ids, &c.logits, c.language, &vocabulary(), kFilterBlank);
    EXPECT_EQ(token, c.expected) << c.what;
    if (token != c.token) {
      const auto at = static_cast<std::size_t>(std::find(c.ids.begin(), c.ids.end(), token) - c.ids.begin());
      EXPECT_FLOAT_EQ(probability, share(c.logits, at)) << c.what;
    } else {
      EXPECT_EQ(probability, 0.5f) << c.what;
    }
  }
}

TEST(TokenFilterTest, ListedTokensGiveWayToTheBestLatinCandidate) {
  EXPECT_EQ(TdtDecoderV3::listedTokenIds().size(), 44u);
  const std::vector<float> logits{3, 2, 1};
  int token = 506;
  float probability = 0;
  TdtDecoderV3::applyListedTokenFilter(token, probability, {506, 1502, 42}, logits, vocabulary(), kFilterBlank);
  EXPECT_EQ(token, 42);
  EXPECT_FLOAT_EQ(probability, share(logits, 2));

  token = 506;
  probability = 0.7f;
  TdtDecoderV3::applyListedTokenFilter(token, probability, {1502, kFilterBlank, 77, 999}, {4, 3, 2, 1}, vocabulary(),
                                       kFilterBlank);
  EXPECT_EQ(token, 506);  // listed, blank, non-Latin and unknown candidates are skipped
  EXPECT_EQ(probability, 0.7f);
}

}  // namespace
}  // namespace hearken
