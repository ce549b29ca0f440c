#pragma once
// OccurrenceLog: counts repeated problems per kind and says which
// occurrences to write down: the first five, then every power of two (1, 2,
// 3, 4, 5, 8, 16, 32 ...), so a problem that repeats on every capture
// callback cannot flood the log. Thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace plenum {

class OccurrenceLog {
 public:
  // Counts one occurrence of `kind`; its number when it should be logged.
  std::optional<std::int64_t> count(const std::string& kind) {
    std::lock_guard lock(mutex_);
    const std::int64_t n = ++counts_[kind];
    if (n <= 5 || (n & (n - 1)) == 0) return n;
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::int64_t> counts_;
};

}  // namespace plenum
