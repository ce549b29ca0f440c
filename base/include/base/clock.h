#pragma once
// Every reading of the time goes through a Clock so that tests can swap in
// virtual time (see ManualScheduler).

#include <chrono>
#include <string>

namespace base {

using SystemTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, for dates that are stored or shown.
  virtual SystemTime now() const = 0;
  // Monotonic time, for durations and deadlines.
  virtual MonotonicTime monotonicNow() const = 0;

  // The real clocks of the machine. Stateless and thread-safe.
  static const Clock& system();
};

// "2026-01-31T12:00:00Z": the time in UTC to the second, ISO 8601.
std::string iso8601Utc(SystemTime time);

}  // namespace base
