#include "plenum/logging/buffer_metrics_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plenum {

void BufferMetricsRunningStatistics::add(double sample) {
  ++count;
  if (count == 1 || sample > max) max = sample;
  const double delta = sample - mean;
  mean += delta / static_cast<double>(count);
  sumOfSquaresOfDeltas += delta * (sample - mean);
}

double BufferMetricsRunningStatistics::standardDeviation() const {
  if (count < 1) return 0;
  return std::sqrt(sumOfSquaresOfDeltas / static_cast<double>(count));
}

std::string formatMetric(double value, int decimals) {
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

bool isAudioBufferZeroFilled(const std::vector<AudioBufferBytes>& buffers) {
  for (const auto& buffer : buffers) {
    if (buffer.size == 0) continue;
    if (!buffer.data) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer.data);
    if (std::any_of(bytes, bytes + buffer.size, [](unsigned char b) { return b != 0; })) return false;
  }
  return true;
}

namespace {

std::string statisticText(const char* name, int decimals, const BufferMetricsRunningStatistics& stats) {
  const double deviation = stats.standardDeviation();
  std::string text = std::string(name) + " avg=" + formatMetric(stats.mean, decimals) +
                     " std=" + formatMetric(deviation, decimals);
  if (deviation != 0) text += " max=" + formatMetric(stats.max, decimals);
  return text;
}

std::string seconds(std::uint64_t nanoseconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(nanoseconds) / 1e9);
  return buffer;
}

}  // namespace

std::shared_ptr<BufferMetricsService> BufferMetricsService::create(std::string metricName, PlenumLogger logger,
                                                                   std::shared_ptr<base::Executor> queue,
                                                                   bool includesZeroFilledBuffersMetric,
                                                                   std::uint64_t aggregationWindowNanoseconds) {
  return std::shared_ptr<BufferMetricsService>(new BufferMetricsService(
      std::move(metricName), std::move(logger), std::move(queue), includesZeroFilledBuffersMetric,
      aggregationWindowNanoseconds));
}

BufferMetricsService::BufferMetricsService(std::string metricName, PlenumLogger logger,
                                           std::shared_ptr<base::Executor> queue, bool includesZeroFilled,
                                           std::uint64_t windowNs)
    : metricName_(std::move(metricName)),
      logger_(std::move(logger)),
      queue_(std::move(queue)),
      includesZeroFilled_(includesZeroFilled),
      windowNs_(windowNs) {}

void BufferMetricsService::write(std::optional<Line> line) {
  if (!line) return;
  if (line->warning) {
    logger_.warn(line->text, true);
  } else {
    logger_.info(line->text, true);
  }
}

void BufferMetricsService::post(std::optional<Line> line) {
  if (!line) return;
  std::weak_ptr<BufferMetricsService> self = weak_from_this();
  queue_->async([self, line = std::move(line)]() mutable {
    if (auto service = self.lock()) service->write(std::move(line));
  });
}

void BufferMetricsService::record(std::int64_t byteLength, std::int64_t frameLength, std::uint64_t timestampNs,
                                  std::uint64_t arrivalNs, bool zeroFilled, std::string source) {
  std::optional<Line> ended;
  {
    std::lock_guard lock(mutex_);
    ended = prepareWindowLocked(source, timestampNs, arrivalNs);
    if (lastTimestamp_) {
      if (timestampNs >= *lastTimestamp_) {
        timestampGapStats_.add(static_cast<double>(timestampNs - *lastTimestamp_) / 1e9);
      } else {
        ++nonMonotonicTimestampCount_;
        if (!firstNonMonotonicTimestamp_) firstNonMonotonicTimestamp_ = timestampNs;
        lastNonMonotonicTimestamp_ = timestampNs;
      }
    }
    addReceiptGapLocked(arrivalNs);
    if (includesZeroFilled_) {
      ++observedBufferCount_;
      if (zeroFilled) ++zeroFilledBufferCount_;
    }
    byteLengthStats_.add(static_cast<double>(byteLength));
    frameLengthStats_.add(static_cast<double>(frameLength));
    lastTimestamp_ = timestampNs;
    largestTimestamp_ = std::max(largestTimestamp_.value_or(timestampNs), timestampNs);
    lastReceivedAt_ = arrivalNs;
    latestReceivedAt_ = std::max(latestReceivedAt_.value_or(arrivalNs), arrivalNs);
  }
  post(std::move(ended));
}

void BufferMetricsService::recordInvalidTimestamp(std::int64_t timestampNs, std::uint64_t arrivalNs, bool zeroFilled,
                                                  std::string source) {
  std::optional<Line> ended;
  {
    std::lock_guard lock(mutex_);
    ended = prepareWindowLocked(source, std::nullopt, arrivalNs);
    addReceiptGapLocked(arrivalNs);
    if (includesZeroFilled_) {
      ++observedBufferCount_;
      if (zeroFilled) ++zeroFilledBufferCount_;
    }
    ++invalidTimestampCount_;
    if (!firstInvalidTimestamp_) firstInvalidTimestamp_ = timestampNs;
    lastInvalidTimestamp_ = timestampNs;
    lastReceivedAt_ = arrivalNs;
    latestReceivedAt_ = std::max(latestReceivedAt_.value_or(arrivalNs), arrivalNs);
  }
  post(std::move(ended));
}

void BufferMetricsService::addReceiptGapLocked(std::uint64_t arrivalNs) {
  if (lastReceivedAt_ && arrivalNs >= *lastReceivedAt_) {
    receiptGapStats_.add(static_cast<double>(arrivalNs - *lastReceivedAt_) / 1e9);
  }
}

std::optional<BufferMetricsService::Line> BufferMetricsService::prepareWindowLocked(
    const std::string& source, std::optional<std::uint64_t> timestampNs, std::uint64_t arrivalNs) {
  std::optional<Line> ended;
  if (sourceLabel_ && *sourceLabel_ != source) ended = summarizeLocked();
  if (!windowOpenedAt_) {
    windowOpenedAt_ = arrivalNs;
    sourceLabel_ = source;
    std::weak_ptr<BufferMetricsService> self = weak_from_this();
    timer_ = queue_->asyncAfter(std::chrono::nanoseconds(windowNs_), [self, window = window_] {
      auto service = self.lock();
      if (!service) return;
      std::optional<Line> line;
      {
        std::lock_guard lock(service->mutex_);
        // A window cleared meanwhile has had its line (or none) already.
        if (service->window_ == window) line = service->summarizeLocked();
      }
      service->write(std::move(line));
    });
  }
  if (!windowStartTimestamp_ && timestampNs) windowStartTimestamp_ = *timestampNs;
  sourceLabel_ = source;
  return ended;
}

void BufferMetricsService::clearWindowLocked() {
  timer_.cancel();
  ++window_;
  windowOpenedAt_.reset();
  windowStartTimestamp_.reset();
  lastTimestamp_.reset();
  largestTimestamp_.reset();
  lastReceivedAt_.reset();
  latestReceivedAt_.reset();
  sourceLabel_.reset();
  invalidTimestampCount_ = 0;
  firstInvalidTimestamp_.reset();
  lastInvalidTimestamp_.reset();
  nonMonotonicTimestampCount_ = 0;
  firstNonMonotonicTimestamp_.reset();
  lastNonMonotonicTimestamp_.reset();
  observedBufferCount_ = 0;
  zeroFilledBufferCount_ = 0;
  byteLengthStats_ = {};
  frameLengthStats_ = {};
  timestampGapStats_ = {};
  receiptGapStats_ = {};
}

std::optional<BufferMetricsService::Line> BufferMetricsService::summarizeLocked() {
  std::optional<Line> line;
  char extra[160];
  if (!sourceLabel_) {
    // Nothing recorded since the window was cleared.
  } else if (windowStartTimestamp_ && largestTimestamp_ && byteLengthStats_.count >= 1) {
    std::vector<std::string> parts;
    if (includesZeroFilled_) {
      parts.push_back("zero_filled_buffers=" + std::to_string(zeroFilledBufferCount_) + "/" +
                      std::to_string(observedBufferCount_));
    }
    parts.push_back(statisticText("bytes", 2, byteLengthStats_));
    parts.push_back(statisticText("frames", 2, frameLengthStats_));
    parts.push_back(statisticText("timestamp_gap_secs", 6, timestampGapStats_));
    parts.push_back(statisticText("receipt_gap_secs", 6, receiptGapStats_));
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "; ") + part;
    std::string text = "Aggregated " + metricName_ + " buffer metrics [" + *sourceLabel_ + "] (" +
                       seconds(*largestTimestamp_ - *windowStartTimestamp_) + "s, n=" +
                       std::to_string(byteLengthStats_.count) + "): " + joined;
    if (invalidTimestampCount_ > 0 && firstInvalidTimestamp_ && lastInvalidTimestamp_) {
      std::snprintf(extra, sizeof extra, "; invalid_ts_count=%lld first_invalid_ts=%lld last_invalid_ts=%lld",
                    static_cast<long long>(invalidTimestampCount_), static_cast<long long>(*firstInvalidTimestamp_),
                    static_cast<long long>(*lastInvalidTimestamp_));
      text += extra;
    }
    if (nonMonotonicTimestampCount_ > 0 && firstNonMonotonicTimestamp_ && lastNonMonotonicTimestamp_) {
      std::snprintf(extra, sizeof extra,
                    "; non_monotonic_ts_count=%lld first_non_monotonic_ts=%llu last_non_monotonic_ts=%llu",
                    static_cast<long long>(nonMonotonicTimestampCount_),
                    static_cast<unsigned long long>(*firstNonMonotonicTimestamp_),
                    static_cast<unsigned long long>(*lastNonMonotonicTimestamp_));
      text += extra;
    }
    line = Line{std::move(text), false};
  } else if (invalidTimestampCount_ >= 1 && windowOpenedAt_ && latestReceivedAt_ && firstInvalidTimestamp_ &&
             lastInvalidTimestamp_) {
    std::snprintf(extra, sizeof extra, "invalid_ts_count=%lld first_invalid_ts=%lld last_invalid_ts=%lld",
                  static_cast<long long>(invalidTimestampCount_), static_cast<long long>(*firstInvalidTimestamp_),
                  static_cast<long long>(*lastInvalidTimestamp_));
    std::string text = "Observed invalid " + metricName_ + " buffer timestamps for [" + *sourceLabel_ + "] (" +
                       seconds(*latestReceivedAt_ - *windowOpenedAt_) + "s): " + extra;
    if (includesZeroFilled_) {
      text += "; zero_filled_buffers=" + std::to_string(zeroFilledBufferCount_) + "/" +
              std::to_string(observedBufferCount_);
    }
    line = Line{std::move(text), true};
  }
  clearWindowLocked();
  return line;
}

void BufferMetricsService::start() {
  queue_->sync([this] {
    std::lock_guard lock(mutex_);
    clearWindowLocked();
  });
}

void BufferMetricsService::stop(bool logFinalSummary) {
  queue_->sync([this, logFinalSummary] {
    std::optional<Line> line;
    {
      std::lock_guard lock(mutex_);
      timer_.cancel();
      if (logFinalSummary) {
        line = summarizeLocked();
      } else {
        clearWindowLocked();
      }
    }
    write(std::move(line));
  });
}

}  // namespace plenum
