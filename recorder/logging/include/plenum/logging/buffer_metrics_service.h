#pragma once
// BufferMetricsService: running statistics over the audio buffers one
// capturer receives (sizes, timestamp and arrival gaps, zero-filled,
// invalid and backwards timestamps), summarised in one log line per window:
// when the window (60 s by default) ends, when the source changes, or on
// stop(). Constant time and space per buffer; no sample is stored.
//
// record and recordInvalidTimestamp return at once: they update the window
// under the service's lock, in constant time, on the caller's thread (a
// capture thread, a hundred times a second: no hand-over per buffer). The
// lines are written on the service's serial queue, in order, holding the
// service weakly; start and stop run synchronously on the queue and must
// not be called from it.
// A window's duration is its largest timestamp minus its first (arrival
// times for the invalid-timestamp line), so timestamps that go backwards
// never give a negative or wrapped duration. Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

struct BufferMetricsRunningStatistics {
  std::int64_t count = 0;
  double mean = 0;
  double max = 0;
  double sumOfSquaresOfDeltas = 0;

  void add(double sample);  // Welford's update
  double standardDeviation() const;  // population form; 0 when empty
  bool operator==(const BufferMetricsRunningStatistics&) const = default;
};

// "0" for zero; otherwise "%.<decimals>f" without trailing zeros or point.
std::string formatMetric(double value, int decimals);

// One audio buffer's bytes as a view.
struct AudioBufferBytes {
  const void* data = nullptr;
  std::size_t size = 0;
};
// True when every buffer of non-zero size has data and only zero bytes; a
// buffer of non-zero size without data makes it false; an empty list is true.
bool isAudioBufferZeroFilled(const std::vector<AudioBufferBytes>& buffers);

class BufferMetricsService : public std::enable_shared_from_this<BufferMetricsService> {
 public:
  static constexpr std::uint64_t kDefaultWindowNanoseconds = 60'000'000'000ull;

  // `queue` is the service's own serial queue ("BufferMetricsService.<name>").
  static std::shared_ptr<BufferMetricsService> create(std::string metricName, PlenumLogger logger,
                                                      std::shared_ptr<base::Executor> queue,
                                                      bool includesZeroFilledBuffersMetric = true,
                                                      std::uint64_t aggregationWindowNanoseconds = kDefaultWindowNanoseconds);

  void record(std::int64_t byteLength, std::int64_t frameLength, std::uint64_t timestampNs, std::uint64_t arrivalNs,
              bool zeroFilled, std::string source);
  void recordInvalidTimestamp(std::int64_t timestampNs, std::uint64_t arrivalNs, bool zeroFilled, std::string source);
  // Cancels the window's timer and clears it without a line.
  void start();
  // Cancels the timer, then writes the window's summary (or only clears it).
  void stop(bool logFinalSummary = true);

 private:
  BufferMetricsService(std::string metricName, PlenumLogger logger, std::shared_ptr<base::Executor> queue,
                       bool includesZeroFilled, std::uint64_t windowNs);
  // A summary line and its level.
  struct Line {
    std::string text;
    bool warning = false;
  };
  void write(std::optional<Line> line);  // on the queue
  void post(std::optional<Line> line);   // to the queue
  std::optional<Line> prepareWindowLocked(const std::string& source, std::optional<std::uint64_t> timestampNs,
                                          std::uint64_t arrivalNs);
  void addReceiptGapLocked(std::uint64_t arrivalNs);
  std::optional<Line> summarizeLocked();  // and clears the window
  void clearWindowLocked();

  const std::string metricName_;
  const PlenumLogger logger_;
  const std::shared_ptr<base::Executor> queue_;
  const bool includesZeroFilled_;
  const std::uint64_t windowNs_;

  std::mutex mutex_;  // guards everything below
  base::ScopedTask timer_;
  std::uint64_t window_ = 0;  // which window the timer belongs to
  std::optional<std::uint64_t> windowOpenedAt_;
  std::optional<std::uint64_t> windowStartTimestamp_;
  std::optional<std::uint64_t> lastTimestamp_;
  std::optional<std::uint64_t> largestTimestamp_;
  std::optional<std::uint64_t> lastReceivedAt_;
  std::optional<std::uint64_t> latestReceivedAt_;
  std::optional<std::string> sourceLabel_;
  std::int64_t invalidTimestampCount_ = 0;
  std::optional<std::int64_t> firstInvalidTimestamp_;
  std::optional<std::int64_t> lastInvalidTimestamp_;
  std::int64_t nonMonotonicTimestampCount_ = 0;
  std::optional<std::uint64_t> firstNonMonotonicTimestamp_;
  std::optional<std::uint64_t> lastNonMonotonicTimestamp_;
  std::int64_t observedBufferCount_ = 0;
  std::int64_t zeroFilledBufferCount_ = 0;
  BufferMetricsRunningStatistics byteLengthStats_;
  BufferMetricsRunningStatistics frameLengthStats_;
  BufferMetricsRunningStatistics timestampGapStats_;
  BufferMetricsRunningStatistics receiptGapStats_;
};

}  // namespace plenum
