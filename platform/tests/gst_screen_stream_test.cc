// The GStreamer stream of the screen captures with a source that sends its
// picture as it starts and afterwards only when the picture changes (as a
// compositor's screen cast does for a window that stays the same), whose
// first picture is lost on the way.

#include "gst_screen_stream.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "log_lines.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

constexpr int kSide = 64;

// An appsrc that sends a picture each time the pipeline starts again (it
// then gets a new base time), but not for the first start: that picture
// was lost.
class SourceStartingAnew {
 public:
  ~SourceStartingAnew() {
    if (GstElement* source = source_.load()) gst_object_unref(source);
  }

  static std::string description() {
    return "appsrc name=source is-live=true format=time do-timestamp=true caps=video/x-raw,format=BGRA,width=" +
           std::to_string(kSide) + ",height=" + std::to_string(kSide) + ",framerate=0/1 ! videoconvert";
  }
  std::function<void(GstElement*)> prepare() {
    return [this](GstElement* pipeline) { source_ = gst_bin_get_by_name(GST_BIN(pipeline), "source"); };
  }

  // Sends a picture when the source started anew since the last look.
  void look() {
    GstElement* source = source_.load();
    GstState state = GST_STATE_NULL;
    if (!source || gst_element_get_state(source, &state, nullptr, 0) == GST_STATE_CHANGE_FAILURE ||
        state != GST_STATE_PLAYING) {
      return;
    }
    const GstClockTime base = gst_element_get_base_time(source);
    if (base == lastBase_) return;
    if (GST_CLOCK_TIME_IS_VALID(lastBase_)) {
      GstBuffer* picture = gst_buffer_new_and_alloc(kSide * kSide * 4);
      gst_buffer_memset(picture, 0, 0x80, kSide * kSide * 4);
      gst_app_src_push_buffer(GST_APP_SRC(source), picture);
    }
    lastBase_ = base;
  }

 private:
  std::atomic<GstElement*> source_{nullptr};  // set on the stream's thread
  GstClockTime lastBase_ = GST_CLOCK_TIME_NONE;
};

TEST(GstScreenStream, AStreamWhoseFirstPictureWasLostAsksTheSourceAgain) {
  gst_init(nullptr, nullptr);
  SourceStartingAnew source;
  auto log = std::make_shared<LogLines>();
  ScreenCaptureConfiguration configuration;
  configuration.width = kSide;
  configuration.height = kSide;
  auto planner = [&](const ScreenCaptureFilter&, const ScreenCaptureConfiguration& c,
                     GCancellable*) -> base::Result<StreamPlan> {
    StreamPlan plan{SourceStartingAnew::description() + scaledBgraTail(c), fittedContent(kSide, kSide, kSide, kSide)};
    plan.prepare = source.prepare();
    plan.firstFrameWait = 100ms;
    plan.log = log;
    return plan;
  };
  std::atomic<int> frames{0};
  auto stream = makeGstScreenStream(planner, ScreenCaptureFilter{}, configuration,
                                    [&](const CapturedFrame&) { ++frames; }, [](const std::optional<base::Error>&) {});
  std::promise<base::Status> outcome;
  stream->startAsync([&](const base::Status& started) { outcome.set_value(started); });
  EXPECT_TRUE(qmtest::waitUntil(
      qmtest::kStepLimit,
      [&] {
        source.look();
        return frames > 0;
      },
      10ms));
  auto started = outcome.get_future();
  ASSERT_EQ(started.wait_for(qmtest::kStepLimit), std::future_status::ready);
  EXPECT_TRUE(started.get().ok());
  (void)stream->stop();
  // The stream says it asked again, however often that took.
  const auto lines = log->lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "ScreenCapture: No frame since the capture started; asking the source again (1 of 5, after 100 ms)");
}

}  // namespace
}  // namespace platform::native
