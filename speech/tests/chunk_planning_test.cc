#include <gtest/gtest.h>

#include <cmath>

#include "hearken/chunk_processor.h"

namespace hearken {
namespace {

using Decision = ChunkProcessor::ChunkStartDecision;
constexpr std::int64_t F = 1280;

ChunkProcessor processor(std::vector<float> samples, double overlapSeconds = 2.0, std::int64_t warmupFrames = 0) {
  const auto total = static_cast<std::int64_t>(samples.size());
  return ChunkProcessor(std::make_shared<ArrayAudioSampleSource>(std::move(samples)), total, nullptr, overlapSeconds,
                        1280, warmupFrames);
}

// A loud tone everywhere except the silent frames [from, to).
std::vector<float> toneWithSilence(std::int64_t samples, std::vector<std::pair<std::int64_t, std::int64_t>> silent) {
  std::vector<float> audio(static_cast<std::size_t>(samples));
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
  for (auto [from, to] : silent) {
    for (std::int64_t i = from * F; i < std::min(samples, to * F); ++i) audio[static_cast<std::size_t>(i)] = 0;
  }
  return audio;
}

TEST(ChunkPlanningTest, GeometryAndStride) {
  const auto p = processor(std::vector<float>(10));
  const auto mel = p.chunkGeometry(true, AsrModelVersion::v3);
  EXPECT_EQ(mel.chunkSamples, 238080);
  EXPECT_EQ(mel.strideSamples, 206080);
  EXPECT_EQ(mel.contextSamples, 1280);
  const auto plain = p.chunkGeometry(false, AsrModelVersion::v3);
  EXPECT_EQ(plain.chunkSamples, 239360);
  EXPECT_EQ(plain.strideSamples, 207360);
  EXPECT_EQ(plain.contextSamples, 0);
  EXPECT_EQ(processor({0}, 2.0, 3).chunkGeometry(false, AsrModelVersion::v3).warmupSamples, 3 * F);
  EXPECT_EQ(processor({0}, 2.0, 3).chunkGeometry(false, AsrModelVersion::v2).warmupSamples, 0);
  EXPECT_EQ(processor({0}, 0.0).strideSamples(239360), 239360);
  EXPECT_EQ(processor({0}, 100.0).strideSamples(239360), 239360 - 119040);  // overlap cut to half a chunk, in frames
}

TEST(ChunkPlanningTest, UniformStartsAndChunkWindows) {
  struct Window {
    std::int64_t readStart, end;
    bool last;
  };
  struct Case {
    std::int64_t total;
    std::vector<Window> windows;
  } cases[] = {
      {240001, {{0, 238080, false}, {204800, 240001, true}}},
      {16000, {{0, 16000, true}}},
      {206080, {{0, 206080, true}}},
  };
  for (const auto& c : cases) {
    const auto p = processor(std::vector<float>(static_cast<std::size_t>(c.total)));
    const auto geometry = p.chunkGeometry(true, AsrModelVersion::v3);
    const auto starts = p.uniformChunkStarts(geometry.strideSamples);
    ASSERT_EQ(starts.size(), c.windows.size()) << c.total;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const auto window = p.chunkWindow(i, starts[i], geometry);
      ASSERT_TRUE(window);
      EXPECT_EQ(window->readStart, c.windows[i].readStart) << c.total;
      EXPECT_EQ(window->end, c.windows[i].end) << c.total;
      EXPECT_EQ(window->isLast, c.windows[i].last) << c.total;
    }
  }
  const auto p = processor(std::vector<float>(1000));
  EXPECT_FALSE(p.chunkWindow(1, {1000, false}, p.chunkGeometry(true, std::nullopt)));  // a start at the end: no chunk
}

TEST(ChunkPlanningTest, StartsMoveToQuietFrames) {
  const std::int64_t C = 239360;
  const std::int64_t S = 207360;  // first nominal start: frame 162; searched frames 112 ... 181
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> silent;
    bool warmup;
    Decision expected;
  } cases[] = {
      // The first candidate whose whole energy window is silent.
      {"long pause", {{150, 156}}, false, {151 * F, false}},
      {"pause before sound, warm-up allowed", {{150, 156}}, true, {151 * F, false}},
      {"short pause before sound, warm-up allowed", {{150, 152}}, true, {151 * F, true}},
      // Outside the searched frames: the wide search fails, so does the narrow one.
      {"pause out of reach", {{190, 200}}, false, {162 * F, false}},
      {"no pause", {}, false, {162 * F, false}},
  };
  for (const auto& c : cases) {
    const auto p = processor(toneWithSilence(300000, c.silent));
    const auto starts = p.boundaryAlignedChunkStarts(C, S, c.warmup);
    ASSERT_EQ(starts.size(), 2u) << c.what;
    EXPECT_EQ(starts[0], (Decision{0, false}));
    EXPECT_EQ(starts[1], c.expected) << c.what;
  }
  // Silence everywhere: every energy is 0 and the lowest considered frame wins.
  EXPECT_EQ(processor(std::vector<float>(300000)).boundaryAlignedChunkStarts(C, S, false)[1], (Decision{112 * F, false}));
}

TEST(ChunkPlanningTest, SilenceTestAndEnergy) {
  auto audio = toneWithSilence(20000, {{0, 10}});
  const auto p = processor(audio);
  EXPECT_FALSE(p.hasSoundSoonAfter(0));
  EXPECT_TRUE(p.hasSoundSoonAfter(11000));           // sound within 200 ms
  EXPECT_TRUE(processor(std::vector<float>(4000)).hasSoundSoonAfter(1000));  // the end counts as sound
  EXPECT_EQ(p.meanEnergy(2560, 1280), 0.0f);
  EXPECT_GT(p.meanEnergy(19000, 1280), 0.1f);
  EXPECT_EQ(processor({0.5f, 0.5f}).meanEnergy(0, 1280), 0.25f);  // the window is clamped to the audio
}

// The probe's verdict: plan C for more tokens that agree with A and are as
// confident; plan A when B finds far fewer or about as many; plan B when it
// is more confident by over 0.001; plan A otherwise.
TEST(DualDecodeProbeTest, VerdictsAtTheirThresholds) {
  using Plan = ChunkProcessor::ProbePlan;
  struct Case {
    const char* name;
    std::size_t a, b, c;
    float confidenceA, confidenceB, confidenceC;
    float agreement;
    Plan expected;
  };
  const Case cases[] = {
      {"same tokens at the same frames", 10, 10, 10, 0.9f, 0.9f, 0.9f, 1.0f, Plan::a},
      {"C finds 20 % more, agrees on 0.8, as confident", 10, 10, 12, 0.9f, 0.9f, 0.91f, 0.8f, Plan::c},
      {"the same at an agreement of 0.7", 10, 10, 12, 0.9f, 0.9f, 0.91f, 0.7f, Plan::a},
      {"C far less confident", 10, 10, 12, 0.9f, 0.9f, 0.85f, 0.8f, Plan::a},
      {"B/A 0.75 and B 0.002 more confident", 100, 75, 100, 0.9f, 0.902f, 0.9f, 1.0f, Plan::b},
      {"B/A 0.75 and B 0.001 more confident", 100, 75, 100, 0.5f, 0.5f, 0.5f, 1.0f, Plan::a},
      {"B/A 0.95", 100, 95, 100, 0.5f, 0.9f, 0.5f, 1.0f, Plan::a},
      {"B/A 0.5", 100, 50, 100, 0.5f, 0.9f, 0.5f, 1.0f, Plan::a},
      {"A found nothing", 0, 4, 6, 0.0f, 0.9f, 0.9f, 0.0f, Plan::a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkProcessor::ProbeStatistics statistics;
    statistics.counts[0] = c.a;
    statistics.counts[1] = c.b;
    statistics.counts[2] = c.c;
    statistics.confidenceSums[0] = c.confidenceA * static_cast<float>(c.a);
    statistics.confidenceSums[1] = c.confidenceB * static_cast<float>(c.b);
    statistics.confidenceSums[2] = c.confidenceC * static_cast<float>(c.c);
    statistics.agreement = c.agreement;
    EXPECT_EQ(ChunkProcessor::judgeProbe(statistics).plan, c.expected);
  }

  // The line of a plan-C verdict, and of one where A found nothing.
  ChunkProcessor::ProbeStatistics more;
  more.counts[0] = 10;
  more.counts[1] = 10;
  more.counts[2] = 12;
  more.confidenceSums[0] = 5.0f;
  more.confidenceSums[1] = 5.0f;
  more.confidenceSums[2] = 6.0f;
  more.agreement = 0.75f;
  EXPECT_EQ(ChunkProcessor::judgeProbe(more).logLine(more),
            "[dual-decode probe] A=(n=10, conf=0.5) B=(n=10, conf=0.5) C=(n=12, conf=0.5) B/A=1.0 C/A=1.2 "
            "C-agree=0.75 -> C");
  ChunkProcessor::ProbeStatistics none;
  none.counts[1] = 4;
  none.counts[2] = 6;
  none.confidenceSums[1] = 2.0f;
  none.confidenceSums[2] = 3.0f;
  none.agreement = 0.0f;
  EXPECT_EQ(ChunkProcessor::judgeProbe(none).logLine(none),
            "[dual-decode probe] A=(n=0, conf=-inf) B=(n=4, conf=0.5) C=(n=6, conf=0.5) B/A=1.0 C/A=1.0 "
            "C-agree=1.0 -> A");
}

// C-agree: a C entry with A's token 13 frames away is no match (half of the
// 2 s overlap's 25 frames is 12); a later one 12 frames away is; the scan
// stays within its probe chunk.
TEST(DualDecodeProbeTest, AgreementCountsTheSameTokenWithinHalfTheOverlap) {
  using Record = ChunkProcessor::TokenRecord;
  const std::vector<ChunkProcessor::TokenStream> a{{Record{7, 100, 0.9f, 1}, Record{8, 120, 0.9f, 1}},
                                                   {Record{9, 300, 0.9f, 1}}};
  EXPECT_EQ(ChunkProcessor::probeAgreement(
                a, {{Record{7, 113, 0.9f, 1}, Record{7, 112, 0.9f, 1}}, {Record{9, 300, 0.9f, 1}}}, 2.0),
            2.0f / 3.0f);
  EXPECT_EQ(ChunkProcessor::probeAgreement(a, {{Record{7, 113, 0.9f, 1}}, {Record{8, 120, 0.9f, 1}}}, 2.0), 0.0f);
  EXPECT_EQ(ChunkProcessor::probeAgreement(a, a, 2.0), 1.0f);
}

}  // namespace
}  // namespace hearken
