// The streaming resampler and the format helpers.
#include "plenum/capture/audio_sample_rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plenum/capture/audio_format_utils.h"

namespace plenum {
namespace {

std::shared_ptr<AudioPCMBuffer> monoBuffer(double rate, std::vector<float> samples) {
  auto buffer = AudioPCMBuffer::make(AudioFormat::float32Mono(rate), std::max<std::uint32_t>(1, samples.size()));
  std::copy(samples.begin(), samples.end(), buffer->floatChannelData(0));
  buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
  return buffer;
}

TEST(AudioSampleRateConverter, CarriesItsPositionAcrossBuffers) {
  AudioSampleRateConverter converter(AudioFormat::float32Mono(48000), 44100);
  auto block = monoBuffer(44100, std::vector<float>(512, 0.25f));
  auto first = converter.convert(*block);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frameLength(), 558u);
  // 558 × 0.91875 − 512, exactly (a single-precision position would be
  // off by a few thousandths already).
  EXPECT_NEAR(converter.sourcePosition(), 0.6625, 1e-9);
  auto second = converter.convert(*block);
  EXPECT_EQ(second->frameLength(), 557u);
  EXPECT_NEAR(converter.sourcePosition(), 0.40625, 1e-9);
  EXPECT_EQ(second->format().sampleRate, 48000);

  AudioSampleRateConverter fresh(AudioFormat::float32Mono(48000), 44100);
  auto tenMs = fresh.convert(*monoBuffer(44100, std::vector<float>(441, 0)));
  EXPECT_EQ(tenMs->frameLength(), 480u);
  EXPECT_NEAR(fresh.sourcePosition(), 0, 0.01);
}

TEST(AudioSampleRateConverter, TenMinutesOfBlocksGiveExactlyTheTargetFrameCount) {
  // The position is kept in double precision: the output never drifts from
  // the source's length, however long the capture runs.
  AudioSampleRateConverter converter(AudioFormat::float32Mono(48000), 44100);
  auto block = monoBuffer(44100, std::vector<float>(441, 0));
  std::uint64_t produced = 0;
  for (int i = 0; i < 100 * 600; ++i) produced += converter.convert(*block)->frameLength();
  EXPECT_NEAR(static_cast<double>(produced), 48000.0 * 600, 1.0);
}

TEST(AudioSampleRateConverter, HoldsTheLastFrameAndHandlesEmptyOrUnusableInput) {
  AudioSampleRateConverter doubling(AudioFormat::float32Mono(48000), 24000);
  auto out = doubling.convert(*monoBuffer(24000, {0.0f, 1.0f}));
  ASSERT_EQ(out->frameLength(), 4u);
  const float* samples = out->floatChannelData(0);
  EXPECT_FLOAT_EQ(samples[0], 0.0f);
  EXPECT_FLOAT_EQ(samples[1], 0.5f);
  EXPECT_FLOAT_EQ(samples[2], 1.0f);
  EXPECT_FLOAT_EQ(samples[3], 1.0f);  // held, not interpolated towards the next buffer

  // An empty input: an empty buffer of capacity 1, the position unchanged.
  AudioSampleRateConverter converter(AudioFormat::float32Mono(48000), 44100);
  converter.convert(*monoBuffer(44100, std::vector<float>(100, 0)));
  const double position = converter.sourcePosition();
  auto empty = AudioPCMBuffer::make(AudioFormat::float32Mono(44100), 8);
  auto nothing = converter.convert(*empty);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->frameLength(), 0u);
  EXPECT_EQ(nothing->frameCapacity(), 1u);
  EXPECT_EQ(converter.sourcePosition(), position);

  // A source rate of 0: empty buffers for every input.
  AudioSampleRateConverter broken(AudioFormat::float32Mono(48000), 0);
  EXPECT_EQ(broken.convert(*monoBuffer(44100, std::vector<float>(64, 1)))->frameLength(), 0u);

  // No float samples: no output.
  auto integers = AudioPCMBuffer::make(AudioFormat{44100, 1, AudioCommonFormat::pcmFormatInt16, false, ""}, 16);
  integers->setFrameLength(16);
  EXPECT_FALSE(converter.convert(*integers));
}

TEST(AudioFormatUtils, ComparesAndDescribesFormats) {
  AudioFormat a = AudioFormat::float32Mono(48000);
  AudioFormat b = a;
  b.channelLayout = "center";
  EXPECT_TRUE(AudioFormatUtils::formatsMatch(a, b));
  b.interleaved = true;
  EXPECT_FALSE(AudioFormatUtils::formatsMatch(a, b));
  EXPECT_EQ(AudioFormatUtils::describeFormat(a),
            "sampleRate=48000.0, channels=1, commonFormat=pcmFormatFloat32, interleaved=false");

  auto description = AudioStreamDescription::of(a);
  EXPECT_EQ(AudioFormatUtils::describeStreamDescription(description),
            "sampleRate=48000.0, formatID=1819304813, flags=41, bytesPerPacket=4, framesPerPacket=1, "
            "bytesPerFrame=4, channels=1, bitsPerChannel=32");
  auto other = description;
  other.reserved = 7;
  EXPECT_TRUE(AudioFormatUtils::descriptionsEqual(description, other));
  other.sampleRate = 44100;
  EXPECT_FALSE(AudioFormatUtils::descriptionsEqual(description, other));
}

}  // namespace
}  // namespace plenum
