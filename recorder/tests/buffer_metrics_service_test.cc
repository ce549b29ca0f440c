// Capture-buffer metrics on virtual time.

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "plenum/logging/buffer_metrics_service.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kMs = 1'000'000;

class BufferMetricsTest : public ::testing::Test {
 protected:
  std::shared_ptr<BufferMetricsService> make(bool zeroFilled = true) {
    return BufferMetricsService::create("core-audio-system-audio",
                                        PlenumLogger(context_, "PlenumSdk", "CoreAudioSystemAudioCapturer"),
                                        time_.makeQueue("BufferMetricsService.core-audio-system-audio"), zeroFilled);
  }
  std::vector<std::string> lines() {
    time_.runUntilIdle();
    std::vector<std::string> result;
    for (const auto& m : log_.messages()) {
      if (m.find("buffer") != std::string::npos) result.push_back(m);
    }
    return result;
  }

  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
};

TEST_F(BufferMetricsTest, SummarisesAWindowOnStop) {
  auto service = make();
  for (std::uint64_t i = 0; i < 3; ++i) service->record(3840, 960, 1000 * kMs + i * 20 * kMs, 5000 * kMs + i * 20 * kMs, false, "system-audio");
  time_.runUntilIdle();  // the queue runs the records before the stop, in order
  service->stop();
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "Aggregated core-audio-system-audio buffer metrics [system-audio] (0.04s, n=3): "
                         "zero_filled_buffers=0/3; bytes avg=3840 std=0; frames avg=960 std=0; "
                         "timestamp_gap_secs avg=0.02 std=0; receipt_gap_secs avg=0.02 std=0"});
  service->stop();  // idle: nothing more
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(BufferMetricsTest, BackwardsTimestampsNeverGiveANegativeDuration) {
  auto service = make(false);
  service->record(4, 1, 2000 * kMs, 1 * kMs, false, "system-audio");
  service->record(4, 1, 1000 * kMs, 2 * kMs, false, "system-audio");  // earlier than the first
  service->record(4, 1, 1500 * kMs, 3 * kMs, false, "system-audio");
  time_.runUntilIdle();  // the queue runs the records before the stop, in order
  service->stop();
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0],
            "Aggregated core-audio-system-audio buffer metrics [system-audio] (0.00s, n=3): bytes avg=4 std=0; "
            "frames avg=1 std=0; timestamp_gap_secs avg=0.5 std=0; receipt_gap_secs avg=0.001 std=0; "
            "non_monotonic_ts_count=1 first_non_monotonic_ts=1000000000 last_non_monotonic_ts=1000000000");
}

TEST_F(BufferMetricsTest, ASourceChangeOrTheWindowsEndWritesTheLine) {
  auto service = make();
  service->recordInvalidTimestamp(-5, 10 * kMs, true, "system-audio");
  service->recordInvalidTimestamp(-7, 30 * kMs, false, "system-audio");
  service->record(8, 2, 100 * kMs, 40 * kMs, false, "window=Zoom");
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "Observed invalid core-audio-system-audio buffer timestamps for [system-audio] (0.02s): "
                         "invalid_ts_count=2 first_invalid_ts=-5 last_invalid_ts=-7; zero_filled_buffers=1/2"});
  time_.advance(59s);
  EXPECT_EQ(lines().size(), 1u);
  time_.advance(1s);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NE(lines()[1].find("[window=Zoom] (0.00s, n=1)"), std::string::npos);
}

// Buffers are counted on the capture thread that hands them over; the lines
// are written on the service's queue. A window that a source change closed
// gets no second line from its timer, and the next window's timer runs
// from that window's own first buffer.
TEST_F(BufferMetricsTest, AWindowClosedByASourceChangeIsNotSummarisedAgainByItsTimer) {
  auto service = make(false);
  service->record(4, 1, 0, 0, false, "microphone");
  time_.advance(30s);
  service->record(8, 2, 30'000 * kMs, 30'000 * kMs, false, "window=Zoom");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("[microphone] (0.00s, n=1)"), std::string::npos);
  time_.advance(30s);  // the first window's end
  EXPECT_EQ(lines().size(), 1u);
  time_.advance(30s);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NE(lines()[1].find("[window=Zoom] (0.00s, n=1): bytes avg=8"), std::string::npos);
}

TEST(BufferMetricsHelpers, NumbersAndZeroFilledBuffers) {
  EXPECT_EQ(formatMetric(3840.0, 2), "3840");
  EXPECT_EQ(formatMetric(0.02, 6), "0.02");
  EXPECT_EQ(formatMetric(0.0000004, 6), "0");
  EXPECT_EQ(formatMetric(0, 2), "0");
  const std::vector<unsigned char> zeros(512, 0);
  std::vector<unsigned char> one(512, 0);
  one[300] = 1;
  EXPECT_TRUE(isAudioBufferZeroFilled({{zeros.data(), zeros.size()}, {nullptr, 0}}));
  EXPECT_FALSE(isAudioBufferZeroFilled({{zeros.data(), zeros.size()}, {one.data(), one.size()}}));
  EXPECT_FALSE(isAudioBufferZeroFilled({{nullptr, 16}}));
  EXPECT_TRUE(isAudioBufferZeroFilled({}));
}

}  // namespace
}  // namespace plenum
