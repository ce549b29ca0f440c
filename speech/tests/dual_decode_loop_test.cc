// The sequential chunk loop with its dual-decode probe, run on scripted
// audio whose quiet frames and words make the probe keep plan A, B or C,
// and its window step with a warm-up prefix.
//
// Geometry of 900000 samples (703 frames): chunks are 187 frames long,
// nominal starts 162 frames apart. On silence the quiet-frame planner starts
// each chunk at the first quiet frame 50 frames before its nominal start, so
// plans A and B start chunks 1 to 4 at frames 112, 274, 436 and 598 (B with a
// 7-frame warm-up prefix where sound follows the start) and plan C at 162,
// 324, 486 and 648. The probe decodes chunks 1 to 3.

#include <gtest/gtest.h>

#include "hearken/chunk_processor.h"
#include "recognizer_fixture.h"

namespace hearken {
namespace {

using namespace test;  // the small vocabulary's words

constexpr std::int64_t kLongAudio = 900000;
// A frame with sound that says nothing (no rule answers it).
constexpr int kMurmur = 5;
// A frame that says "over" right after "hello", "world" otherwise.
constexpr int kAfterHello = 60;

class DualDecodeLoopTest : public RecognizerFixture {
 protected:
  static ASRConfig dualDecode() {
    ASRConfig config;
    config.melChunkContext = false;
    config.dualDecodeArbitration = true;
    return config;
  }

  // Words said with the probability given instead of 0.9.
  void sayWithProbability(int token, float probability) {
    for (auto& rule : set.rules) {
      if (rule.frameCode == codeOf(token)) rule.probability = probability;
    }
  }

  // Transcribes long audio through the loop, whose probe must log `verdict`.
  ASRResult transcribeWithProbe(const std::vector<float>& audio, const std::string& verdict) {
    auto manager = recognizer(dualDecode());
    ASRResult result = transcribe(*manager, audio);
    EXPECT_TRUE(log->contains("[dual-decode probe] " + verdict)) << testing::PrintToString(log->messages());
    return result;
  }

  void addContextRule() {
    auto afterHello = says(kOver);
    afterHello.frameCode = kAfterHello;
    afterHello.afterToken = kHello;
    auto otherwise = says(kWorld);
    otherwise.frameCode = kAfterHello;
    set.rules.push_back(afterHello);
    set.rules.push_back(otherwise);
  }
};

TEST_F(DualDecodeLoopTest, AWarmUpPrefixIsDecodedForItsContextAndItsTokensAreDropped) {
  addContextRule();
  auto manager = recognizer(dualDecode());
  const auto audio = audioWithCodes(100000, {{2, codeOf(kHello)}, {3, kAfterHello}, {5, codeOf(kDog)}});
  const ChunkProcessor processor(std::make_shared<ArrayAudioSampleSource>(audio), 100000, log);
  using Tokens = ChunkProcessor::TokenStream;
  // A chunk at sample 5000 with as much warm-up: read from sample 0 on the
  // whole audio's frames, "hello" (frame 2, before the chunk's frame 3)
  // decoded but dropped, and what follows heard after it.
  EXPECT_EQ(processor.decodeChunkWindow(*manager, 5000, 5000, 2, 240000, std::nullopt),
            (Tokens{{kOver, 3, 0.9f, 1}, {kDog, 5, 0.9f, 1}}));
  // Without warm-up a chunk at frame 3 starts cold.
  EXPECT_EQ(processor.decodeChunkWindow(*manager, 3840, 0, 2, 240000, std::nullopt),
            (Tokens{{kWorld, 3, 0.9f, 1}, {kDog, 5, 0.9f, 1}}));
  // A chunk that starts at the end of the audio reads nothing.
  EXPECT_EQ(processor.decodeChunkWindow(*manager, 100000, 0, 2, 240000, std::nullopt), Tokens{});
}

// Plan B's windows end 7 frames before plan A's: B loses the doubtful words
// (probability 0.5) at the ends of A's windows and keeps 75 % of A's tokens,
// more confident ones. Its last chunk, at frame 598, hears "hello" in its
// warm-up, so frame 640 says "over" (plan A's cold chunk would say "world").
TEST_F(DualDecodeLoopTest, PlanBIsKeptWithWarmUpPrefixesForTheLaterChunks) {
  sayWithProbability(kBrown, 0.5f);
  sayWithProbability(kJumps, 0.5f);
  addContextRule();
  // Sound just after each quiet start asks plan B for a warm-up.
  const auto audio = audioWithCodes(
      kLongAudio, {{113, kMurmur}, {150, codeOf(kThe)}, {200, codeOf(kQuick)}, {275, kMurmur}, {295, codeOf(kBrown)},
                   {400, codeOf(kFox)}, {437, kMurmur}, {457, codeOf(kJumps)}, {594, codeOf(kHello)},
                   {599, kMurmur}, {640, kAfterHello}, {700, codeOf(kDog)}});
  const auto result = transcribeWithProbe(audio,
                                          "A=(n=8, conf=0.7) B=(n=6, conf=0.76666665) C=(n=6, conf=0.76666665) "
                                          "B/A=0.75 C/A=0.75 C-agree=0.625 -> B");
  EXPECT_EQ(result.text, "the quick brown fox jumps hello over dog");
}

// Plan C's fixed grid reaches further into each chunk than the quiet-frame
// starts: it finds every token of A and 80 % more, as confidently. Only C's
// chunk 3 holds "dog" (A's ends before it, C's chunk 4 starts after it).
TEST_F(DualDecodeLoopTest, PlanCIsKeptWithItsListsAndLaterChunks) {
  const auto audio = audioWithWords(kLongAudio, {{50, kHello}, {200, kThe}, {330, kQuick}, {400, kBrown}, {500, kFox},
                                                 {560, kJumps}, {630, kDog}, {650, kOver}, {700, kLazy}});
  const auto result = transcribeWithProbe(
      audio, "A=(n=5, conf=0.9) B=(n=5, conf=0.9) C=(n=9, conf=0.90000004) B/A=1.0 C/A=1.8 C-agree=1.0 -> C");
  EXPECT_EQ(result.text, "hello the quick brown fox jumps dog over lazy");
}

TEST_F(DualDecodeLoopTest, PlanAIsKeptAndEveryLastSampleDecoded) {
  // 25.5 s with silence at frame 112: the second chunk starts there and ends
  // at frame 299, before the audio does; "lazy dog" lies after it.
  const auto audio = audioWithWords(408000, {{50, kThe}, {120, kQuick}, {140, kBrown}, {200, kFox}, {250, kJumps},
                                             {290, kOver}, {305, kLazy}, {310, kDog}});
  const auto result = transcribeWithProbe(
      audio, "A=(n=5, conf=0.9) B=(n=5, conf=0.9) C=(n=5, conf=0.9) B/A=1.0 C/A=1.0 C-agree=0.6 -> A");
  EXPECT_EQ(result.text, "the quick brown fox jumps over lazy dog");
  EXPECT_EQ(result.duration, 25.5);
}

TEST_F(DualDecodeLoopTest, ASingleChunkPlanProbesNothing) {
  auto manager = recognizer(dualDecode());
  const ChunkProcessor processor(std::make_shared<ArrayAudioSampleSource>(audioWithWords(100000, {{20, kFox}})),
                                 100000, log);
  std::vector<double> progress;
  const auto result = processor.process(*manager, base::Clock::system().monotonicNow(),
                                        [&](double fraction) { progress.push_back(fraction); }, std::nullopt);
  EXPECT_EQ(result.text, "fox");
  EXPECT_EQ(progress, std::vector<double>{1.0});  // chunk 0 of one; nothing after the probe
  EXPECT_TRUE(log->contains("[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) "
                            "B/A=1.0 C/A=1.0 C-agree=1.0 -> A"));
}

}  // namespace
}  // namespace hearken
