// The buffer pool: keys, reuse, bounds, release rules, its log lines, and
// the frame copy.
#include "plenum/capture/audio_pcm_buffer_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "capture_test_support.h"

namespace plenum {
namespace {

using Key = AudioPCMBufferPool::Key;
using FormatKey = AudioPCMBufferPool::FormatKey;

constexpr char kCategory[] = "AudioPCMBufferPool";

AudioFormat stereo16k() { return AudioFormat{16000, 2, AudioCommonFormat::pcmFormatInt16, true, "stereo"}; }

Key keyOf(const AudioFormat& format, std::uint32_t capacity) { return Key{FormatKey::of(format), capacity}; }

TEST(AudioPCMBufferPool, ReusesReturnedBuffersPerFormatAndCapacityWithinItsBound) {
  test::CaptureScene scene;
  auto pool = AudioPCMBufferPool::create(scene.logger(kCategory), 6, false);
  const AudioFormat format = AudioFormat::float32Mono(48000);

  // Capacity 0 is served as 1, under the key of capacity 1.
  auto tiny = pool->checkout(format, 0);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->buffer().frameCapacity(), 1u);
  tiny.reset();
  EXPECT_EQ(pool->idleCount(keyOf(format, 1)), 1u);

  // A reused buffer comes back with frame length 0 and full byte sizes.
  auto lease = pool->checkout(format, 480);
  AudioPCMBuffer* first = &lease->buffer();
  lease->buffer().setFrameLength(100);
  lease->buffer().setByteSize(0, 400);
  lease->release();
  lease->release();  // a second release gives nothing back again
  // It joined the pool under its size class: the next power of two.
  EXPECT_EQ(first->frameCapacity(), 512u);
  EXPECT_EQ(pool->idleCount(keyOf(format, 512)), 1u);
  // Another layout, same four properties: the same idle buffer.
  AudioFormat otherLayout = format;
  otherLayout.channelLayout = "center";
  auto again = pool->checkout(otherLayout, 480);
  EXPECT_EQ(&again->buffer(), first);
  EXPECT_EQ(again->buffer().frameLength(), 0u);
  EXPECT_EQ(again->buffer().byteSize(0), 512u * 4);
  EXPECT_EQ(pool->idleCount(keyOf(format, 512)), 0u);
  again.reset();  // dropped without release(): given back all the same
  EXPECT_EQ(pool->idleCount(keyOf(format, 512)), 1u);

  // Six idle buffers at most: the seventh returned one is freed.
  std::vector<AudioPCMBufferLeasePtr> held;
  for (int i = 0; i < 7; ++i) held.push_back(pool->checkout(format, 960));
  held.clear();
  EXPECT_EQ(pool->idleCount(keyOf(format, 1024)), 6u);

  // maxPerKey of 0 or less behaves as 1.
  for (std::int64_t max : {0, -3}) {
    auto small = AudioPCMBufferPool::create(scene.logger(kCategory), max, false);
    auto a = small->checkout(format, 10);
    auto b = small->checkout(format, 10);
    a.reset();
    b.reset();
    EXPECT_EQ(small->idleCount(keyOf(format, 16)), 1u) << max;
  }

  // Returned after the pool is gone: the buffer is simply freed.
  auto orphan = pool->checkout(format, 480);
  std::weak_ptr<AudioPCMBufferPool> weak = pool;
  pool.reset();
  EXPECT_TRUE(weak.expired());
  orphan->release();
}

// A capture path asks for a slightly different count on every callback, two
// buffers in flight at a time: after the first few misses every request is
// served from the pool, and what it keeps stays bounded.
TEST(AudioPCMBufferPool, ServesVaryingFrameCountsWithoutMissesOnceWarm) {
  test::CaptureScene scene;
  auto pool = AudioPCMBufferPool::create(scene.logger(kCategory), 6, true);
  const AudioFormat format{44100, 2, AudioCommonFormat::pcmFormatFloat32, true, "stereo"};
  AudioPCMBufferLeasePtr previous;
  std::size_t linesWhenWarm = 0;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const std::uint32_t frames = 441 + (i * 37) % 580;  // 441 ... 1020
    auto lease = pool->checkout(format, frames);
    ASSERT_TRUE(lease);
    ASSERT_GE(lease->buffer().frameCapacity(), frames);
    if (i == 100) linesWhenWarm = scene.lines(kCategory).size();
    previous = std::move(lease);
  }
  EXPECT_GT(linesWhenWarm, 0u);
  EXPECT_EQ(scene.lines(kCategory).size(), linesWhenWarm) << scene.lines(kCategory).back();
  previous.reset();
  EXPECT_LE(pool->idleCount(keyOf(format, 512)) + pool->idleCount(keyOf(format, 1024)), 4u);
}

TEST(AudioPCMBufferPool, LogsMissesAndOneOversizedAllocationPerRecording) {
  test::CaptureScene scene;
  auto pool = AudioPCMBufferPool::create(scene.logger(kCategory), 6, true);
  // The defaults are prewarmed silently: four of each.
  AudioFormat planar = AudioFormat::float32Mono(48000);
  AudioFormat interleaved = planar;
  interleaved.interleaved = true;
  EXPECT_EQ(pool->idleCount(keyOf(planar, 96000)), 4u);
  EXPECT_EQ(pool->idleCount(keyOf(interleaved, 512)), 4u);
  EXPECT_TRUE(scene.lines(kCategory).empty());

  auto hit = pool->checkout(interleaved, 512, BufferRequester{"plenumhost/Test", 7, "f()"});
  EXPECT_TRUE(scene.lines(kCategory).empty());

  AudioFormat mono16k = AudioFormat::float32Mono(16000);
  auto big = pool->checkout(mono16k, 48000, BufferRequester{"plenumhost/Test", 12, "record()"});
  auto bigger = pool->checkout(mono16k, 48001);
  auto small = pool->checkout(AudioFormat::float32Mono(48000), 512);
  pool->resetOversizedAllocationLog();
  auto afterReset = pool->checkout(mono16k, 32000);
  EXPECT_EQ(scene.lines(kCategory),
            (std::vector<std::string>{
                "W AudioPCMBufferPool miss; allocating new buffer (rate 16000.0, channels 1, format pcmFormatFloat32, "
                "interleaved false, capacity 48000, requested by plenumhost/Test:12 record())",
                "E AUDIO PIPELINE ERROR: allocated buffer with duration 3000.0ms",
                "W AudioPCMBufferPool miss; allocating new buffer (rate 16000.0, channels 1, format pcmFormatFloat32, "
                "interleaved false, capacity 48001)",
                "W AudioPCMBufferPool miss; allocating new buffer (rate 48000.0, channels 1, format pcmFormatFloat32, "
                "interleaved false, capacity 512)",
                "W AudioPCMBufferPool miss; allocating new buffer (rate 16000.0, channels 1, format pcmFormatFloat32, "
                "interleaved false, capacity 32000)",
                "E AUDIO PIPELINE ERROR: allocated buffer with duration 2000.0ms",
            }));

  // A buffer the platform refuses: an error line and no lease.
  auto refused = pool->checkout(AudioFormat{48000, 0, AudioCommonFormat::pcmFormatFloat32, false, ""}, 10,
                                BufferRequester{"plenumhost/Test", 30, "g()"});
  EXPECT_FALSE(refused);
  EXPECT_EQ(scene.lines(kCategory).back(), "E AudioPCMBufferPool allocation failed (requested by plenumhost/Test:30 g())");
}

// A buffer whose samples are 1, 2, 3 ... per channel buffer.
std::shared_ptr<AudioPCMBuffer> counting(const AudioFormat& format, std::uint32_t frames) {
  auto buffer = AudioPCMBuffer::make(format, frames);
  for (std::size_t b = 0; b < buffer->bufferCount(); ++b) {
    auto data = buffer->bufferData(b);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>(i % 251 + 1);
  }
  buffer->setFrameLength(frames);
  return buffer;
}

TEST(AudioPCMBufferPool, FrameCopyCountsOnlyTheFramesActuallyCopied) {
  const AudioFormat planar = AudioFormat{48000, 2, AudioCommonFormat::pcmFormatFloat32, false, "stereo"};
  struct Case {
    std::uint32_t sourceFrames, sourceBytesFrames, destinationCapacity, start, count;
    std::uint32_t expectedFrames;
  } cases[] = {
      {100, 100, 100, 10, 50, 50},  // inside the source
      {100, 100, 30, 0, 50, 30},    // the destination's capacity bounds it
      {100, 60, 100, 40, 50, 20},   // the source holds fewer bytes than its capacity
      {100, 100, 100, 120, 10, 0},  // starts beyond the end: nothing, and nothing counted
  };
  for (const auto& c : cases) {
    auto source = counting(planar, c.sourceFrames);
    for (std::size_t b = 0; b < source->bufferCount(); ++b) source->setByteSize(b, c.sourceBytesFrames * 4);
    auto destination = AudioPCMBuffer::make(planar, c.destinationCapacity);
    destination->setFrameLength(c.destinationCapacity);  // a previous holder's length
    AudioPCMBufferPool::copyPCMFrames(*source, *destination, c.start, c.count);
    EXPECT_EQ(destination->frameLength(), c.expectedFrames) << c.start << "+" << c.count;
    for (std::size_t b = 0; b < destination->bufferCount(); ++b) {
      EXPECT_EQ(destination->byteSize(b), c.expectedFrames * 4);
      if (c.expectedFrames > 0) {
        EXPECT_EQ(std::memcmp(destination->bufferData(b).data(), source->bufferData(b).data() + c.start * 4,
                              c.expectedFrames * 4),
                  0);
      }
    }
  }
  // Interleaved frames count all channels.
  auto source = counting(stereo16k(), 10);
  auto destination = AudioPCMBuffer::make(stereo16k(), 10);
  AudioPCMBufferPool::copyPCMFrames(*source, *destination, 2, 5);
  EXPECT_EQ(destination->frameLength(), 5u);
  EXPECT_EQ(destination->byteSize(0), 5u * 4);
}

}  // namespace
}  // namespace plenum
