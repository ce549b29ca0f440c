// The GStreamer stream of the screen captures, with a source the test feeds
// (as a compositor's screen cast sends a window's picture as it starts and
// afterwards only when the picture changes), on virtual time: how the
// stream asks the source again while no first frame came, and how it gives
// up.

#include "gst_screen_stream.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/manual_scheduler.h"
#include "log_lines.h"
#include "testing/wait_until.h"

namespace {

// An element that plays until it is told to refuse; then it fails to go
// from PAUSED to PLAYING, as a source whose device went away does.
struct RefusingElement {
  GstElement parent;
};
struct RefusingElementClass {
  GstElementClass parent_class;
};
G_DEFINE_TYPE(RefusingElement, refusing_element, GST_TYPE_ELEMENT)

constexpr char kRefuse[] = "refuse";

GstStateChangeReturn refusingChangeState(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING && g_object_get_data(G_OBJECT(element), kRefuse)) {
    return GST_STATE_CHANGE_FAILURE;
  }
  return GST_ELEMENT_CLASS(refusing_element_parent_class)->change_state(element, transition);
}

void refusing_element_class_init(RefusingElementClass* type) {
  GST_ELEMENT_CLASS(type)->change_state = refusingChangeState;
}

void refusing_element_init(RefusingElement*) {}

}  // namespace

namespace platform::native {
namespace {

using namespace std::chrono_literals;

constexpr int kSide = 64;
constexpr std::size_t kPictureBytes = std::size_t(kSide) * kSide * 4;
constexpr auto kFirstWait = 1000ms;

std::string askLine(int ask, std::chrono::milliseconds wait) {
  return "ScreenCapture: No frame since the capture started; asking the source again (" + std::to_string(ask) +
         " of 5, after " + std::to_string(wait.count()) + " ms)";
}

// A started stream whose pictures come from an appsrc straight into the
// sink, so that the test hands it whole pictures or short ones; the waits
// for the first frame run on the scheduler.
class FedStream {
 public:
  enum class Pipeline {
    plain,
    // Also holds a RefusingElement.
    refusing,
  };

  explicit FedStream(Pipeline pipeline = Pipeline::plain) : pipeline_(pipeline) {
    gst_init(nullptr, nullptr);
    ScreenCaptureConfiguration configuration;
    configuration.width = kSide;
    configuration.height = kSide;
    auto planner = [this](const ScreenCaptureFilter&, const ScreenCaptureConfiguration&,
                          GCancellable*) -> base::Result<StreamPlan> {
      StreamPlan plan{"appsrc name=source is-live=true format=time do-timestamp=true "
                      "caps=video/x-raw,format=BGRA,width=" + std::to_string(kSide) + ",height=" +
                          std::to_string(kSide) + ",framerate=0/1 ! appsink name=sink sync=false async=false",
                      fittedContent(kSide, kSide, kSide, kSide)};
      plan.prepare = [this](GstElement* pipeline) { prepare(pipeline); };
      plan.firstFrameWait = kFirstWait;
      plan.firstFrameTimer = &scheduler;
      plan.log = log;
      return plan;
    };
    stream_ = makeGstScreenStream(
        planner, ScreenCaptureFilter{}, configuration, [this](const CapturedFrame&) { ++frames_; },
        [this](const std::optional<base::Error>& error) {
          std::lock_guard lock(mutex_);
          stops_.push_back(error ? error->message : "(none)");
        });
    started_ = stream_->start();
  }

  ~FedStream() {
    stream_.reset();
    if (source_) gst_object_unref(source_);
    if (refusing_) gst_object_unref(refusing_);
  }

  const base::Status& started() const { return started_; }

  // Hands the stream a picture of `bytes` and waits until the stream
  // handled it (the next buffer, a short one, reached the sink).
  bool handOver(std::size_t bytes) {
    const int before = atSink_;
    push(bytes);
    push(4);
    return qmtest::waitUntil(qmtest::kStepLimit, [&] { return atSink_ >= before + 2; }, 5ms);
  }
  // Waits until the stream handed on `count` frames.
  bool framesCame(int count) {
    return qmtest::waitUntil(qmtest::kStepLimit, [&] { return frames_ >= count; }, 5ms);
  }
  int frames() const { return frames_; }

  // Sends a whole picture when the pipeline played anew since the last
  // look (it then has a new base time), but not after its first start: that
  // picture was lost.
  void sendWhenPlayedAnew() {
    const GstClockTime base = gst_element_get_base_time(source_);
    if (base == lastBase_) return;
    if (GST_CLOCK_TIME_IS_VALID(lastBase_)) push(kPictureBytes);
    lastBase_ = base;
  }

  void refuseToPlay() { g_object_set_data(G_OBJECT(refusing_), kRefuse, GINT_TO_POINTER(1)); }

  std::vector<std::string> stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }

  base::ManualScheduler scheduler;
  std::shared_ptr<LogLines> log = std::make_shared<LogLines>();

 private:
  void prepare(GstElement* pipeline) {
    source_ = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer counter) {
          ++*static_cast<std::atomic<int>*>(counter);
          return GST_PAD_PROBE_OK;
        },
        &atSink_, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    if (pipeline_ == Pipeline::refusing) {
      refusing_ = GST_ELEMENT(g_object_new(refusing_element_get_type(), "name", "refusing", nullptr));
      gst_object_ref(refusing_);
      gst_bin_add(GST_BIN(pipeline), refusing_);
    }
  }

  void push(std::size_t bytes) {
    GstBuffer* picture = gst_buffer_new_and_alloc(bytes);
    gst_buffer_memset(picture, 0, 0x80, bytes);
    gst_app_src_push_buffer(GST_APP_SRC(source_), picture);
  }

  const Pipeline pipeline_;
  GstElement* source_ = nullptr;
  GstElement* refusing_ = nullptr;
  GstClockTime lastBase_ = GST_CLOCK_TIME_NONE;
  // Buffers that reached the sink; one reaches it after the one before was
  // handled there.
  std::atomic<int> atSink_{0};
  std::atomic<int> frames_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> stops_;
  std::unique_ptr<ScreenCaptureStream> stream_;
  base::Status started_;
};

// Only a picture handed on is a first frame: after one, the stream never
// asks again; a short picture (not the size its caps tell) is no frame.
TEST(GstScreenStream, AFirstFrameThatCameIsNeverAskedForAgainAShortPictureIsNoFrame) {
  struct Case {
    const char* name;
    std::size_t bytes;
    int frames;
    std::vector<std::string> lines;
    std::size_t asksLeft;
  };
  const Case cases[] = {
      {"a whole picture", kPictureBytes, 1, {}, 0},
      {"a short picture", kPictureBytes / 2, 0, {askLine(1, kFirstWait)}, 1},
  };
  for (const auto& c : cases) {
    FedStream stream;
    ASSERT_TRUE(stream.started().ok()) << c.name;
    ASSERT_TRUE(stream.handOver(c.bytes)) << c.name;
    EXPECT_EQ(stream.frames(), c.frames) << c.name;
    stream.scheduler.advance(kFirstWait);
    EXPECT_EQ(stream.log->lines(), c.lines) << c.name;
    EXPECT_EQ(stream.scheduler.pendingCount(), c.asksLeft) << c.name;
    EXPECT_TRUE(stream.stops().empty()) << c.name;
  }
}

TEST(GstScreenStream, AStreamWhoseFirstPictureWasLostAsksTheSourceAgainAndGetsIt) {
  FedStream stream;
  ASSERT_TRUE(stream.started().ok());
  stream.sendWhenPlayedAnew();  // the first picture is lost
  stream.scheduler.advance(kFirstWait);
  stream.sendWhenPlayedAnew();
  ASSERT_TRUE(stream.framesCame(1));
  stream.scheduler.advance(1h);
  EXPECT_EQ(stream.log->lines(), std::vector<std::string>{askLine(1, kFirstWait)});
  EXPECT_TRUE(stream.stops().empty());
}

// Five asks, each after twice the wait before, then the stream stops on
// its own: a capture without a frame is a failed capture.
TEST(GstScreenStream, FiveAsksWithoutAFrameThenTheStreamStopsWithTheError) {
  FedStream stream;
  ASSERT_TRUE(stream.started().ok());
  std::vector<std::string> lines;
  auto wait = kFirstWait;
  for (int ask = 1; ask <= 5; ++ask, wait *= 2) {
    ASSERT_TRUE(stream.scheduler.advanceToNext());
    lines.push_back(askLine(ask, wait));
    EXPECT_EQ(stream.scheduler.elapsed(), 2 * wait - kFirstWait);
    EXPECT_EQ(stream.log->lines(), lines);
    EXPECT_TRUE(stream.stops().empty());
  }
  ASSERT_TRUE(stream.scheduler.advanceToNext());
  EXPECT_EQ(stream.scheduler.elapsed(), 63s);
  EXPECT_EQ(stream.stops(), std::vector<std::string>{"no frame came from the source, asked again 5 times"});
  EXPECT_EQ(stream.log->lines(), lines);
  EXPECT_EQ(stream.scheduler.pendingCount(), 0u);
}

// The source does not play again after the ask paused it: the stream stops
// on its own, instead of standing paused while it counts as running.
TEST(GstScreenStream, AnAskAfterWhichThePipelineDoesNotPlayAgainStopsTheStreamWithTheError) {
  FedStream stream(FedStream::Pipeline::refusing);
  ASSERT_TRUE(stream.started().ok());
  stream.refuseToPlay();
  ASSERT_TRUE(stream.scheduler.advanceToNext());
  const auto stops = stream.stops();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops.front().starts_with("the capture pipeline did not play again")) << stops.front();
  EXPECT_EQ(stream.scheduler.pendingCount(), 0u) << "nothing more is asked";
}

}  // namespace
}  // namespace platform::native
