#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "hearken/chunk_processor.h"

namespace hearken {

// Readable decisions in failure messages.
void PrintTo(const ChunkProcessor::ChunkStartDecision& decision, std::ostream* out) {
  *out << "(" << decision.start << (decision.useWarmupPrefix ? ", warm-up)" : ")");
}

namespace {

using Decision = ChunkProcessor::ChunkStartDecision;
constexpr std::int64_t F = 1280;

ChunkProcessor processor(std::vector<float> samples, double overlapSeconds = 2.0, std::int64_t warmupFrames = 0) {
  const auto total = static_cast<std::int64_t>(samples.size());
  return ChunkProcessor(std::make_shared<ArrayAudioSampleSource>(std::move(samples)), total, nullptr, overlapSeconds,
                        1280, warmupFrames);
}

// Frames [from, to) of the tone at `energy` times its own energy (0: silence).
struct Stretch {
  std::int64_t from, to;
  float energy;
};

// A loud tone (mean energy about 0.125 over any energy window) except the
// given stretches.
std::vector<float> shapedTone(std::int64_t samples, const std::vector<Stretch>& stretches) {
  std::vector<float> audio(static_cast<std::size_t>(samples));
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
  for (const auto& stretch : stretches) {
    const float gain = std::sqrt(stretch.energy);
    for (std::int64_t i = stretch.from * F; i < std::min(samples, stretch.to * F); ++i) {
      audio[static_cast<std::size_t>(i)] *= gain;
    }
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

// Without mel context (C = 239360, S = 207360) the first nominal start is
// frame 162, which is also the fallback; the wide search considers frames
// 112 ... 181 (up to latest = 231680), the narrow one 156 ... 168. A start at
// frame f is measured over frames f - 1 and f. Where the warm-up may be used,
// a chunk from frame 113 ends its own audio at frame 294 (113 + 181).
TEST(ChunkPlanningTest, StartsMoveToQuietFrames) {
  const std::int64_t C = 239360;
  const std::int64_t S = 207360;
  struct Case {
    const char* what;
    std::int64_t total;
    std::int64_t chunk;
    std::int64_t stride;
    bool warmup;
    std::vector<Stretch> quiet;
    std::vector<Decision> expected;  // after the first start (0, no warm-up)
  } cases[] = {
      // The wide search: the first candidate whose whole energy window is silent.
      {"long pause", 300000, C, S, false, {{150, 156, 0}}, {{151 * F, false}}},
      {"pause before sound, warm-up allowed", 300000, C, S, true, {{150, 156, 0}}, {{151 * F, false}}},
      {"short pause before sound, warm-up allowed", 300000, C, S, true, {{150, 152, 0}}, {{151 * F, true}}},
      {"pause out of reach of both searches", 300000, C, S, false, {{190, 200, 0}}, {{162 * F, false}}},
      {"no pause", 300000, C, S, false, {}, {{162 * F, false}}},
      // The narrow search, after a wide one whose quietest frame is above 0.05 x its median.
      {"dip to 0.3 of the median: the narrow search takes it, without warm-up", 400000, C, S, true,
       {{157, 159, 0.3f}}, {{158 * F, false}}},
      {"dip to 0.4 of the median: above 0.35, the fallback", 400000, C, S, true, {{157, 159, 0.4f}},
       {{162 * F, false}}},
      // A warm-up start at frame 113 (sound from frame 114) gives way to the
      // fallback only when the fallback and the chunk's end are both loud.
      {"loud at the fallback and at the chunk's end", 400000, C, S, true, {{112, 114, 0}}, {{162 * F, false}}},
      {"silent at the chunk's end", 400000, C, S, true, {{112, 114, 0}, {293, 295, 0}}, {{113 * F, true}}},
      {"the fallback at half the median", 400000, C, S, true, {{112, 114, 0}, {161, 163, 0.5f}},
       {{113 * F, true}}},
      {"the chunk's end is the end of the audio", 294 * F, C, S, true, {{112, 114, 0}}, {{113 * F, true}}},
      {"no sound soon after the pause", 400000, C, S, true, {{112, 120, 0}}, {{113 * F, false}}},
      {"more than half the candidates silent: median 0", 400000, C, S, true, {{112, 114, 0}, {120, 160, 0}},
       {{113 * F, true}}},
      {"the pause after the fallback", 460000, C, S, true, {{170, 172, 0}}, {{171 * F, true}, {324 * F, false}}},
      // A chunk no longer than the end margin leaves no candidate, and its
      // fallback lies at (7680) or before (6400) the previous start: the start
      // moves one stride on from the previous one instead.
      {"fallback at the previous start", 16000, 7680, 3840, true, {},
       {{3840, false}, {7680, false}, {11520, false}, {15360, false}}},
      {"fallback before the previous start", 16000, 6400, 3840, true, {},
       {{3840, false}, {7680, false}, {11520, false}, {15360, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = processor(shapedTone(c.total, c.quiet));
    auto expected = c.expected;
    expected.insert(expected.begin(), Decision{0, false});
    EXPECT_EQ(p.boundaryAlignedChunkStarts(c.chunk, c.stride, c.warmup), expected);
  }
  // Silence everywhere: every energy is 0 and the lowest considered frame wins.
  EXPECT_EQ(processor(std::vector<float>(300000)).boundaryAlignedChunkStarts(C, S, false)[1], (Decision{112 * F, false}));
}

TEST(ChunkPlanningTest, SilenceTestAndEnergy) {
  auto audio = shapedTone(20000, {{0, 10, 0}});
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
