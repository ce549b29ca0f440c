#include <gtest/gtest.h>

#include "hearken/chunk_processor.h"
#include "small_vocabulary.h"

namespace hearken {
namespace {

using namespace test;  // the small vocabulary's words
using Stream = ChunkProcessor::TokenStream;

const Vocabulary& vocabulary() {
  static const Vocabulary v = smallVocabulary();
  return v;
}

ChunkProcessor processor() { return ChunkProcessor(std::make_shared<ArrayAudioSampleSource>(std::vector<float>{}), 1, nullptr); }

// Tokens as (id, frame) pairs; confidence tells the chunk a token came from.
Stream stream(std::vector<std::pair<int, int>> tokens, float confidence = 1.0f) {
  Stream s;
  for (auto [id, frame] : tokens) s.push_back({id, frame, confidence, 0});
  return s;
}

std::vector<std::pair<int, int>> ids(const Stream& s) {
  std::vector<std::pair<int, int>> out;
  for (const auto& t : s) out.emplace_back(t.token, t.timestamp);
  return out;
}

Stream merge(const Stream& left, const Stream& right, const Vocabulary& v = vocabulary()) {
  const auto p = processor();
  return p.mergeChunkTokens(left, right, ChunkProcessor::wordBoundaryTokens(v), ChunkProcessor::caseVariantMap(v));
}

TEST(ChunkMergeTest, SeamsKeepOneCopy) {
  using P = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    Stream left, right;
    P expected;
  } cases[] = {
      {"no overlap: appended whole", stream({{kThe, 10}}), stream({{kFox, 11}}), {{kThe, 10}, {kFox, 11}}},
      {"agreeing tokens come from the left chunk",
       stream({{kThe, 100}, {kQuick, 170}, {kBrown, 180}}, 1.0f), stream({{kQuick, 171}, {kBrown, 181}, {kFox, 201}}, 0.5f),
       {{kThe, 100}, {kQuick, 170}, {kBrown, 180}, {kFox, 201}}},
      // Four tokens in the left overlap need a run of two; single agreements
      // are then aligned, and between them the longer gap wins.
      {"the longer gap between agreements wins",
       stream({{kThe, 160}, {kJumps, 162}, {kOver, 164}, {kBrown, 170}}),
       stream({{kThe, 160}, {kQuick, 162}, {kFox, 163}, {kS, 164}, {kBrown, 170}}),
       {{kThe, 160}, {kQuick, 162}, {kFox, 163}, {kS, 164}, {kBrown, 170}}},
      {"a tie keeps the left gap",
       stream({{kThe, 160}, {kJumps, 162}, {kOver, 164}, {kBrown, 170}}),
       stream({{kThe, 160}, {kQuick, 162}, {kFox, 163}, {kBrown, 170}}),
       {{kThe, 160}, {kJumps, 162}, {kOver, 164}, {kBrown, 170}}},
      {"a run of one is enough for a short overlap",
       stream({{kThe, 160}, {kJumps, 162}, {kBrown, 170}}), stream({{kThe, 160}, {kOver, 163}, {kBrown, 170}}),
       {{kThe, 160}, {kOver, 163}, {kBrown, 170}}},
      {"case variants agree", stream({{kCapitalThe, 160}, {kQuick, 165}}), stream({{kThe, 161}, {kQuick, 166}, {kFox, 175}}),
       {{kCapitalThe, 160}, {kQuick, 165}, {kFox, 175}}},
      {"a seam inside a word takes the right chunk's word",
       stream({{kThe, 150}, {kFox, 160}}), stream({{kThe, 150}, {kFox, 160}, {kS, 161}, {kBrown, 170}}),
       {{kThe, 150}, {kFox, 160}, {kS, 161}, {kBrown, 170}}},
  };
  for (const auto& c : cases) {
    const auto merged = merge(c.left, c.right);
    EXPECT_EQ(ids(merged), c.expected) << c.what;
  }
  // Agreeing pairs come from the left chunk (confidence 1), the rest from the right (0.5).
  const auto merged = merge(stream({{kThe, 100}, {kQuick, 170}, {kBrown, 180}}, 1.0f),
                            stream({{kQuick, 171}, {kBrown, 181}, {kFox, 201}}, 0.5f));
  EXPECT_EQ(merged[1].confidence, 1.0f);
  EXPECT_EQ(merged[3].confidence, 0.5f);
}

TEST(ChunkMergeTest, WithoutAgreementTheStreamsAreCutBetweenThem) {
  // One token in the right overlap: the midpoint merge. Without a vocabulary
  // it cuts exactly at the midpoint between the left end and the right start.
  const Stream left = stream({{kThe, 100}, {kQuick, 110}, {kBrown, 120}});
  const Stream right = stream({{kFox, 105}, {kJumps, 200}});
  EXPECT_EQ(ids(merge(left, right, {})),
            (std::vector<std::pair<int, int>>{{kThe, 100}, {kQuick, 110}, {kJumps, 200}}));  // cut at 9.04 s
  // Tokens whose starts are 1 s or more apart never agree.
  const auto apart = merge(stream({{kThe, 100}, {kQuick, 101}, {kBrown, 102}}),
                           stream({{kThe, 90}, {kQuick, 80}, {kFox, 103}}));
  EXPECT_EQ(std::count_if(apart.begin(), apart.end(), [](const auto& t) { return t.token == kQuick; }), 1);
}

TEST(ChunkMergeTest, CaseVariantRepeatsAreDropped) {
  using P = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    P tokens, expected;
  } cases[] = {
      {"lower then capital: the capital goes", {{kThe, 100}, {kCapitalThe, 112}}, {{kThe, 100}}},
      {"capital then lower: the lower stays", {{kCapitalThe, 100}, {kThe, 112}}, {{kThe, 112}}},
      {"exact repetition stays", {{kThe, 100}, {kThe, 112}}, {{kThe, 100}, {kThe, 112}}},
      {"after a sentence end both stay", {{kThe, 100}, {kPeriod, 101}, {kCapitalThe, 105}},
       {{kThe, 100}, {kPeriod, 101}, {kCapitalThe, 105}}},
      {"3 s apart both stay", {{kThe, 100}, {kCapitalThe, 138}}, {{kThe, 100}, {kCapitalThe, 138}}},
  };
  const auto p = processor();
  for (const auto& c : cases) {
    EXPECT_EQ(ids(p.removeCaseVariantDuplicates(stream(c.tokens), vocabulary())), c.expected) << c.what;
  }
  // A single chunk's stream is only sorted.
  EXPECT_EQ(ids(p.mergeChunkStreams({stream({{kCapitalThe, 12}, {kThe, 10}})}, vocabulary())),
            (P{{kThe, 10}, {kCapitalThe, 12}}));
}

TEST(ChunkMergeTest, BoundaryTokensAndCaseVariants) {
  const auto boundaries = ChunkProcessor::wordBoundaryTokens(vocabulary());
  ASSERT_TRUE(boundaries);
  EXPECT_TRUE(boundaries->count(kThe));
  EXPECT_TRUE(boundaries->count(kPeriod));  // punctuation only
  EXPECT_FALSE(boundaries->count(kS));
  const auto variants = ChunkProcessor::caseVariantMap(vocabulary());
  ASSERT_TRUE(variants);
  EXPECT_EQ(variants->at(kCapitalThe), kThe);  // the lower-case piece represents the group
  EXPECT_FALSE(variants->count(kFox));
  EXPECT_FALSE(ChunkProcessor::wordBoundaryTokens({}));
  EXPECT_FALSE(ChunkProcessor::caseVariantMap({{1, "a"}, {2, "b"}}));
  EXPECT_FALSE(ChunkProcessor::containsNonPunctuation("\u2014!$"));
  EXPECT_TRUE(ChunkProcessor::containsNonPunctuation("a."));
}

}  // namespace
}  // namespace hearken
