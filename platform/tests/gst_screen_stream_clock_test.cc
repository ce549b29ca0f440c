// The capture times of a screen stream's frames are on the monotonic clock
// whatever clock the pipeline's elements offer, as PipeWire's source offers
// one of its own: here an element of the pipeline offers a clock far from
// the monotonic one, and each frame must still arrive a little after its
// capture time on the monotonic clock.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include "gst_screen_stream.h"
#include "offset_clock.h"
#include "testing/wait_until.h"

namespace {

// An element that offers the pipeline its clock, as a source with a clock
// of its own does; a pipeline takes an offered clock before the system's.
struct ClockingElement {
  GstElement parent;
  GstClock* clock;
};
struct ClockingElementClass {
  GstElementClass parent_class;
};
G_DEFINE_TYPE(ClockingElement, clocking_element, GST_TYPE_ELEMENT)

GstClock* clockingProvideClock(GstElement* element) {
  GstClock* clock = reinterpret_cast<ClockingElement*>(element)->clock;
  return clock ? GST_CLOCK(gst_object_ref(clock)) : nullptr;
}

void clockingFinalize(GObject* object) {
  auto* element = reinterpret_cast<ClockingElement*>(object);
  if (element->clock) gst_object_unref(element->clock);
  G_OBJECT_CLASS(clocking_element_parent_class)->finalize(object);
}

void clocking_element_class_init(ClockingElementClass* type) {
  GST_ELEMENT_CLASS(type)->provide_clock = clockingProvideClock;
  G_OBJECT_CLASS(type)->finalize = clockingFinalize;
}

void clocking_element_init(ClockingElement* element) {
  element->clock = nullptr;
  GST_OBJECT_FLAG_SET(element, GST_ELEMENT_FLAG_PROVIDE_CLOCK);
}

// A new element offering `clock` (whose reference it takes).
GstElement* offering(GstClock* clock) {
  auto* element = reinterpret_cast<ClockingElement*>(g_object_new(clocking_element_get_type(), nullptr));
  element->clock = clock;
  return GST_ELEMENT(element);
}

}  // namespace

namespace platform::native {
namespace {

using namespace std::chrono_literals;

std::int64_t monotonicNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(GstScreenStreamClock, FramesArriveALittleAfterTheirCaptureTimeOnTheMonotonicClockWhateverClockIsOffered) {
  gst_init(nullptr, nullptr);
  // A frame is stamped before it is handed on; a loaded machine may hand
  // it on seconds late. Each clock below reads far outside that.
  constexpr std::int64_t kAheadAtMost = 50'000'000;  // a frame at 20 a second
  constexpr std::int64_t kBehindAtMost = 10'000'000'000;
  constexpr std::size_t kFrames = 10;
  for (const auto kind : {qmtest::OffsetClock::wallClock, qmtest::OffsetClock::hoursAhead,
                          qmtest::OffsetClock::behind}) {
    SCOPED_TRACE(qmtest::describe(kind));
    GstClock* clock = qmtest::makeOffsetClock(kind);
    const std::int64_t offset = qmtest::offsetFromMonotonicNs(clock);
    ASSERT_GT(std::abs(offset), 6 * kBehindAtMost) << "the clock reads too near the monotonic clock to tell";

    ScreenCaptureConfiguration configuration{.width = 64, .height = 64};
    auto planner = [clock](const ScreenCaptureFilter&, const ScreenCaptureConfiguration& c,
                           GCancellable*) -> base::Result<StreamPlan> {
      StreamPlan plan{"videotestsrc is-live=true ! video/x-raw,width=64,height=64,framerate=20/1" + scaledBgraTail(c),
                      fittedContent(64, 64, 64, 64)};
      plan.prepare = [clock](GstElement* pipeline) {
        gst_bin_add(GST_BIN(pipeline), offering(GST_CLOCK(gst_object_ref(clock))));
      };
      return plan;
    };
    std::mutex mutex;
    std::vector<std::int64_t> lateness;
    auto stream = makeGstScreenStream(
        planner, ScreenCaptureFilter{}, configuration,
        [&](const CapturedFrame& frame) {
          const std::int64_t arrived = monotonicNowNs();
          std::lock_guard lock(mutex);
          lateness.push_back(arrived - frame.timestampNs);
        },
        [](const std::optional<base::Error>&) {});
    const auto started = stream->start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    const bool came = qmtest::waitUntil(qmtest::kStepLimit, [&] {
      std::lock_guard lock(mutex);
      return lateness.size() >= kFrames;
    }, 10ms);
    stream.reset();
    gst_object_unref(clock);
    ASSERT_TRUE(came) << "no frames";

    std::sort(lateness.begin(), lateness.end());
    std::cout << "[ figure ] " << qmtest::describe(kind) << " (" << offset / 1'000'000 << " ms from the monotonic"
              << " clock): frames " << lateness.front() / 1e6 << " to " << lateness.back() / 1e6
              << " ms behind the monotonic clock at their arrival" << std::endl;
    EXPECT_GE(lateness.front(), -kAheadAtMost) << "a frame stamped after it arrived";
    EXPECT_LE(lateness.back(), kBehindAtMost) << "a frame stamped long before it arrived";
  }
}

}  // namespace
}  // namespace platform::native
