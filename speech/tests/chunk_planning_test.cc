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

}  // namespace
}  // namespace hearken
