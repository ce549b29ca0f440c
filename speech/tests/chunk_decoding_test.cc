// Parallel chunk decoding: what one chunk's pass contributes, and how the
// chunks' results come together whatever order they finish in.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "hearken/asr_error.h"
#include "hearken/chunk_processor.h"
#include "hearken/tdt_decoder.h"
#include "recognizer_fixture.h"

namespace hearken {
namespace {

using namespace test;  // the small vocabulary's words
using namespace std::chrono_literals;
using Record = ChunkProcessor::TokenRecord;
using Stream = ChunkProcessor::TokenStream;

TdtHypothesis pass(std::vector<int> ids, std::vector<int> timestamps, std::vector<float> confidences,
                   std::vector<int> durations) {
  TdtHypothesis hypothesis;
  hypothesis.ySequence = std::move(ids);
  hypothesis.timestamps = std::move(timestamps);
  hypothesis.tokenConfidences = std::move(confidences);
  hypothesis.tokenDurations = std::move(durations);
  return hypothesis;
}

TEST(ChunkDecodingTest, APassGivesItsTokensOrRefusesMisalignedOnes) {
  constexpr std::int64_t kFrames = 187;
  struct Case {
    const char* what;
    TdtHypothesis pass;
    std::int64_t encoderLength;
    std::optional<Stream> tokens;  // nullopt: the misalignment error
  };
  const Case cases[] = {
      {"aligned", pass({kThe, kFox}, {10, 12}, {0.9f, 0.8f}, {2, 1}), kFrames,
       Stream{{kThe, 10, 0.9f, 2}, {kFox, 12, 0.8f, 1}}},
      {"an encoder length of 0 gives nothing", pass({kThe, kFox}, {10, 12}, {0.9f, 0.8f}, {2, 1}), 0, Stream{}},
      {"even with misaligned arrays", pass({kThe, kFox}, {10}, {0.9f}, {}), 0, Stream{}},
      {"no token ids give nothing", pass({}, {10}, {0.9f}, {1}), kFrames, Stream{}},
      {"no durations read as zeros", pass({kThe, kFox}, {10, 12}, {0.9f, 0.8f}, {}), kFrames,
       Stream{{kThe, 10, 0.9f, 0}, {kFox, 12, 0.8f, 0}}},
      {"too few durations read as zeros", pass({kThe, kFox}, {10, 12}, {0.9f, 0.8f}, {2}), kFrames,
       Stream{{kThe, 10, 0.9f, 0}, {kFox, 12, 0.8f, 0}}},
      {"too many durations read as zeros", pass({kThe, kFox}, {10, 12}, {0.9f, 0.8f}, {2, 1, 3}), kFrames,
       Stream{{kThe, 10, 0.9f, 0}, {kFox, 12, 0.8f, 0}}},
      {"a missing timestamp", pass({kThe, kFox}, {10}, {0.9f, 0.8f}, {2, 1}), kFrames, std::nullopt},
      {"a timestamp too many", pass({kThe, kFox}, {10, 12, 14}, {0.9f, 0.8f}, {2, 1}), kFrames, std::nullopt},
      {"a missing confidence", pass({kThe, kFox}, {10, 12}, {0.9f}, {2, 1}), kFrames, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tokens) {
      EXPECT_EQ(ChunkProcessor::passTokens(c.pass, c.encoderLength), *c.tokens);
      continue;
    }
    try {
      ChunkProcessor::passTokens(c.pass, c.encoderLength);
      ADD_FAILURE() << "no error";
    } catch (const ASRError& error) {
      EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
      EXPECT_STREQ(error.what(), "ASR processing failed: Token, timestamp, and confidence arrays are misaligned");
    }
  }
}

// The recognizers' chunk executor, held: chunk tasks wait until the test
// runs them, one by one on its own thread, in the order it chooses.
class HeldChunks final : public base::Executor {
 public:
  void async(base::Task task) override {
    {
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  base::TaskHandle asyncAfter(base::Duration, base::Task) override {
    ADD_FAILURE() << "chunk tasks are never delayed";
    return {};
  }
  bool isCurrent() const override { return false; }

  // Forgets the tasks posted so far (all run).
  void clear() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }
  // Waits until `count` tasks were posted.
  bool awaitPosted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, 60s, [&] { return held_.size() >= count; });
  }
  // Runs the task posted `index`-th (from 0), once.
  void run(std::size_t index) {
    base::Task task;
    {
      std::lock_guard lock(mutex_);
      if (index >= held_.size() || !held_[index]) return;
      task = std::move(held_[index]);
      held_[index] = nullptr;
    }
    task();
  }
  // Runs every posted task not yet run.
  void runRest() {
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      count = held_.size();
    }
    for (std::size_t i = 0; i < count; ++i) run(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<base::Task> held_;
};

// Samples in memory whose reads of one chunk fail.
class ChunkFailingSource final : public AudioSampleSource {
 public:
  ChunkFailingSource(std::vector<float> samples, std::optional<std::int64_t> failingOffset)
      : samples_(std::move(samples)), failingOffset_(failingOffset) {}
  std::int64_t sampleCount() const override { return samples_.sampleCount(); }
  void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override {
    if (offset == failingOffset_) throw AudioSourceError("the chunk's samples are gone");
    samples_.copySamples(destination, offset, count);
  }

 private:
  ArrayAudioSampleSource samples_;
  std::optional<std::int64_t> failingOffset_;
};

class ChunkFinishingOrderTest : public RecognizerFixture {
 protected:
  ChunkFinishingOrderTest() {
    AsrManager::Services services = recognizerServices();
    services.chunkExecutor = chunks;
    manager = AsrManager::create(ASRConfig::defaultConfig(), loadSet(), std::move(services));
  }

  // The long audio's text when its chunks finish in `order` (chunk numbers)
  // and the reads of chunk `failing` fail; the error's text when it fails.
  std::string outcome(const std::vector<std::size_t>& order, std::optional<std::size_t> failing) {
    const ChunkProcessor probe(std::make_shared<ArrayAudioSampleSource>(audio), kSamples, log);
    const auto geometry = probe.chunkGeometry(manager->config().melChunkContext, AsrModelVersion::v3);
    const auto starts = probe.uniformChunkStarts(geometry.strideSamples);
    std::optional<std::int64_t> failingOffset;
    if (failing) failingOffset = probe.chunkWindow(*failing, starts.at(*failing), geometry)->readStart;
    const ChunkProcessor processor(std::make_shared<ChunkFailingSource>(audio, failingOffset), kSamples, log);

    chunks->clear();
    auto running = std::async(std::launch::async, [&] {
      try {
        return processor.process(*manager, base::Clock::system().monotonicNow(), {}, std::nullopt).text;
      } catch (const std::exception& error) {
        return "error: " + std::string(error.what());
      }
    });
    EXPECT_TRUE(chunks->awaitPosted(order.size()));
    for (std::size_t chunk : order) chunks->run(chunk);
    // Nothing else is expected; whatever else comes runs, so the run ends.
    while (running.wait_for(10ms) != std::future_status::ready) chunks->runRest();
    return running.get();
  }

  // 30 s in three chunks; "quick brown" and "over lazy" lie where two chunks overlap.
  static constexpr std::int64_t kSamples = 480000;
  const std::vector<float> audio = audioWithWords(
      kSamples, {{100, kThe}, {170, kQuick}, {180, kBrown}, {200, kFox}, {300, kJumps}, {330, kOver}, {340, kLazy},
                 {360, kDog}});
  const std::shared_ptr<HeldChunks> chunks = std::make_shared<HeldChunks>();
  std::shared_ptr<AsrManager> manager;
};

// Results go by chunk number, so the merged text does not depend on which
// chunk finishes first; a chunk that fails ends the run with its error and
// no text from the others, whenever it finishes.
TEST_F(ChunkFinishingOrderTest, ChunksMergeInTheirOwnOrderAndAFailedOneEndsTheRun) {
  const std::string text = "the quick brown fox jumps over lazy dog";
  const std::string failed = "error: Processing failed: the chunk's samples are gone";
  struct Case {
    std::vector<std::size_t> order;
    std::optional<std::size_t> failing;
    std::string outcome;
  };
  const Case cases[] = {
      {{0, 1, 2}, std::nullopt, text}, {{2, 1, 0}, std::nullopt, text}, {{1, 2, 0}, std::nullopt, text},
      {{1, 0, 2}, 1, failed},          {{0, 2, 1}, 1, failed},          {{2, 1, 0}, 0, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.order) + " failing " + ::testing::PrintToString(c.failing));
    EXPECT_EQ(outcome(c.order, c.failing), c.outcome);
  }
  // A failed run leaves the recognizer as it was.
  EXPECT_EQ(outcome({0, 1, 2}, std::nullopt), text);
}

}  // namespace
}  // namespace hearken
