#pragma once
// Clocks far from the monotonic one, for tests of what runs on a GStreamer
// clock: a system clock that reads the wall clock, or the monotonic clock
// moved hours ahead or back as far as it goes. Each runs at the monotonic
// clock's rate, so that live sources and waits on it work as on any clock.

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qmtest {

enum class OffsetClock { wallClock, hoursAhead, behind };

inline const char* describe(OffsetClock kind) {
  switch (kind) {
    case OffsetClock::wallClock: return "the wall clock";
    case OffsetClock::hoursAhead: return "the monotonic clock three hours ahead";
    case OffsetClock::behind: return "the monotonic clock moved back, three hours at most";
  }
  return "?";
}

// A new clock of that kind; the caller owns the reference.
inline GstClock* makeOffsetClock(OffsetClock kind) {
  const bool wall = kind == OffsetClock::wallClock;
  auto* clock = GST_CLOCK(g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type",
                                       wall ? GST_CLOCK_TYPE_REALTIME : GST_CLOCK_TYPE_MONOTONIC, nullptr));
  gst_object_ref_sink(clock);
  if (!wall) {
    constexpr GstClockTime kHours = 3 * 3600 * GST_SECOND;
    const GstClockTime internal = gst_clock_get_internal_time(clock);
    // A clock's times are not negative: back to one second at most.
    const GstClockTime external = kind == OffsetClock::hoursAhead ? internal + kHours
                                                                  : std::max(GstClockTime(GST_SECOND), internal - kHours);
    gst_clock_set_calibration(clock, internal, external, 1, 1);
  }
  return clock;
}

// How far `clock` reads from the monotonic clock now; positive: ahead.
inline std::int64_t offsetFromMonotonicNs(GstClock* clock) {
  const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::int64_t>(gst_clock_get_time(clock)) -
         std::chrono::duration_cast<std::chrono::nanoseconds>(monotonic).count();
}

}  // namespace qmtest
