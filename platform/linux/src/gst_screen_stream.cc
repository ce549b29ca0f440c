#include "gst_screen_stream.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/serial_queue.h"

namespace platform::native {

namespace {

// How long a pipeline may take to start: GStreamer's and the X server's
// own work, not a product delay.
constexpr GstClockTime kStartTimeout = 5 * GST_SECOND;

// How often a stream asks a source again for its first picture
// (StreamPlan::firstFrameWait).
constexpr int kFirstFrameAsks = 5;

std::string messageText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &error, &debug);
  std::string text = error && error->message ? error->message : "the capture ended";
  if (error) g_error_free(error);
  g_free(debug);
  return text;
}

// The highest state each element of a pipeline reached, as their
// state-changed messages told.
using ReachedStates = std::map<const GstObject*, GstState>;

// "its element NAME (FACTORY) stayed in STATE": the element of `pipeline`
// whose state change failed. A bin changes its elements from the sinks to
// the sources (and takes them back once one fails), so that is the first
// one that did not reach the state of those before it; empty when none.
std::string failedElementOf(GstElement* pipeline, const ReachedStates& reached) {
  std::string found;
  GstState highest = GST_STATE_VOID_PENDING;
  GstIterator* elements = gst_bin_iterate_sorted(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done && found.empty()) {
    switch (gst_iterator_next(elements, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        const auto known = reached.find(GST_OBJECT(element));
        const GstState state = known == reached.end() ? GST_STATE_NULL : known->second;
        if (state < highest) {
          gchar* name = gst_element_get_name(element);
          GstElementFactory* factory = gst_element_get_factory(element);
          found = std::string("its element ") + name + " (" +
                  (factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "?") + ") stayed in " +
                  gst_element_state_get_name(state);
          g_free(name);
        }
        highest = std::max(highest, state);
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(elements);
        highest = GST_STATE_VOID_PENDING;
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return found;
}

// The clock every capture pipeline runs on, so that a frame's capture time
// (its pipeline's base time plus its time stamp) is a time of the monotonic
// clock, as frames promise: a pipeline otherwise takes the clock one of its
// elements offers (PipeWire's source offers one of its own, whose times may
// lie anywhere) or the process's default system clock, which anyone in the
// process may replace. Our own instance, so that neither reaches it.
GstClock* monotonicClock() {
  static GstClock* const clock = [] {
    auto* made = GST_CLOCK(g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr));
    gst_object_ref_sink(made);
    return made;
  }();
  return clock;
}

// Keeps a mapped sample alive for as long as a PixelBuffer shows it.
struct MappedSample {
  GstSample* sample = nullptr;
  GstBuffer* buffer = nullptr;
  GstMapInfo map{};
  ~MappedSample() {
    if (buffer) gst_buffer_unmap(buffer, &map);
    if (sample) gst_sample_unref(sample);
  }
};

}  // namespace

base::Error screenCaptureError(const std::string& message) { return base::Error{"screenCapture.failed", message}; }

ScreenRect fittedContent(double sourceWidth, double sourceHeight, int width, int height) {
  if (!(sourceWidth > 0 && sourceHeight > 0)) return ScreenRect{0, 0, double(width), double(height)};
  const double scale = std::min(width / sourceWidth, height / sourceHeight);
  const double w = std::round(sourceWidth * scale);
  const double h = std::round(sourceHeight * scale);
  return ScreenRect{std::floor((width - w) / 2), std::floor((height - h) / 2), w, h};
}

std::string scaledBgraTail(const ScreenCaptureConfiguration& configuration) {
  std::ostringstream tail;
  tail << " ! videoscale add-borders=true ! video/x-raw,width=" << configuration.width
       << ",height=" << configuration.height << ",pixel-aspect-ratio=1/1"
       << " ! videoconvert ! video/x-raw,format=BGRA"
       << " ! appsink name=sink sync=false drop=true max-buffers=" << std::max(1, configuration.queueDepth);
  return tail.str();
}

namespace {

class GstScreenStream final : public ScreenCaptureStream {
 public:
  GstScreenStream(StreamPlanner planner, ScreenCaptureFilter filter, ScreenCaptureConfiguration configuration,
                  CapturedFrameHandler onFrame, ScreenStreamStopHandler onStop)
      : planner_(std::move(planner)),
        filter_(std::move(filter)),
        configuration_(std::move(configuration)),
        onFrame_(std::move(onFrame)),
        onStop_(std::move(onStop)) {}

  ~GstScreenStream() override {
    (void)stop();
    if (starter_.joinable()) starter_.join();
    {
      std::lock_guard hold(lifeline_->mutex);
      lifeline_->stream = nullptr;
    }
    g_object_unref(cancel_);
  }

  base::Status start() override {
    std::lock_guard lock(mutex_);
    if (started_) return base::failure(screenCaptureError("The stream was already started"));
    started_ = true;
    return launchLocked();
  }

  // Plans on a thread of the stream's own (the planner may wait for the
  // user), then runs the pipeline unless the stream stopped meanwhile.
  void startAsync(StartHandler done) override {
    {
      std::lock_guard lock(mutex_);
      if (!started_ && !stopped_) {
        started_ = true;
        planning_ = true;
        starter_ = std::thread([this, filter = filter_, configuration = configuration_, done = std::move(done)] {
          auto plan = planner_(filter, configuration, cancel_);
          base::Status outcome;
          {
            std::lock_guard lock(mutex_);
            planning_ = false;
            if (stopped_) {
              outcome = base::failure(screenCaptureError("The stream was stopped before it started"));
            } else if (!plan) {
              outcome = base::failure(plan.error());
            } else {
              outcome = runLocked(std::move(*plan));
            }
          }
          done(outcome);
        });
        return;
      }
    }
    done(base::failure(screenCaptureError(stopped_ ? "The stream was stopped before it started"
                                                   : "The stream was already started")));
  }

  base::Status stop() override {
    stopped_ = true;
    // A planner waiting for the user gives up.
    g_cancellable_cancel(cancel_);
    {
      std::lock_guard lock(mutex_);
      teardownLocked();
    }
    // A look for the first frame that runs now ends, its stop report
    // included, before this returns (at once on the thread of that report).
    std::lock_guard waited(lifeline_->mutex);
    return {};
  }

  base::Status update(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration) override {
    std::lock_guard lock(mutex_);
    if (planning_) return base::failure(screenCaptureError("The stream is still starting"));
    // The old pipeline's threads are joined before its settings change.
    const bool running = started_ && !stopped_;
    if (running) teardownLocked();
    filter_ = filter;
    configuration_ = configuration;
    if (!running) return {};
    return launchLocked();
  }

 private:
  base::Status launchLocked() {
    auto plan = planner_(filter_, configuration_, cancel_);
    if (!plan) return base::failure(plan.error());
    return runLocked(std::move(*plan));
  }

  base::Status runLocked(StreamPlan plan) {
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(plan.description.c_str(), &parseError);
    if (parseError) {
      std::string text = parseError->message ? parseError->message : "cannot build the capture pipeline";
      g_error_free(parseError);
      if (pipeline) gst_object_unref(pipeline);
      return base::failure(screenCaptureError(text));
    }
    if (GST_IS_PIPELINE(pipeline)) gst_pipeline_use_clock(GST_PIPELINE(pipeline), monotonicClock());
    if (plan.prepare) plan.prepare(pipeline);
    content_ = plan.contentRect;
    sourceGone_ = plan.sourceGone;
    keepAlive_ = plan.keepAlive;
    log_ = plan.log;
    firstFrameTimer_ = plan.firstFrameTimer ? plan.firstFrameTimer : &base::ThreadPool::shared();
    framed_ = false;
    ++run_;
    {
      std::lock_guard errorLock(errorMutex_);
      lastError_.clear();
      reached_.clear();
    }
    auto* context = new Context{this};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GstScreenStream::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, context, &GstScreenStream::dropContext);
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &GstScreenStream::onBusMessage, new Context{this}, &GstScreenStream::dropContext);
    gst_object_unref(bus);
    pipeline_ = pipeline;

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, kStartTimeout) == GST_STATE_CHANGE_FAILURE) {
      return base::failure(screenCaptureError(failedStartTornDown(pipeline)));
    }
    running_ = true;
    if (plan.firstFrameWait.count() > 0) askForFirstFrameLaterLocked(plan.firstFrameWait, 1);
    return {};
  }

  // Looks after `wait` whether a frame came; asks the source again if not
  // (the ask past the last one gives up).
  void askForFirstFrameLaterLocked(std::chrono::milliseconds wait, int ask) {
    askForFirstFrame_ = firstFrameTimer_->asyncAfter(wait, [lifeline = lifeline_, run = run_.load(), wait, ask] {
      std::lock_guard hold(lifeline->mutex);
      if (lifeline->stream) lifeline->stream->askForFirstFrame(run, wait, ask);
    });
  }

  void askForFirstFrame(std::uint64_t run, std::chrono::milliseconds wait, int ask) {
    std::string failure;
    {
      std::lock_guard lock(mutex_);
      if (run != run_ || !running_ || framed_) return;
      if (ask > kFirstFrameAsks) {
        failure = "no frame came from the source, asked again " + std::to_string(kFirstFrameAsks) + " times";
      } else {
        if (log_) {
          log_->write(LogLevel::notice, "platform", "ScreenCapture",
                      "No frame since the capture started; asking the source again (" + std::to_string(ask) +
                          " of " + std::to_string(kFirstFrameAsks) + ", after " + std::to_string(wait.count()) +
                          " ms)");
        }
        if (playsAnewLocked()) {
          askForFirstFrameLaterLocked(wait * 2, ask + 1);
        } else {
          failure = "the capture pipeline did not play again";
          std::lock_guard errorLock(errorMutex_);
          if (!lastError_.empty()) failure += ": " + lastError_;
        }
      }
    }
    // Outside the lock: the handler may stop the stream, even destroy it,
    // so nothing of the stream is touched after this. A pipeline started
    // since is not this failure's.
    if (!failure.empty()) stoppedByItself(failure, run);
  }

  // Paused, the source leaves; played again, it starts anew and sends its
  // picture again. A change that fails later posts its error on the bus.
  bool playsAnewLocked() {
    return gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
           gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  // Tears the pipeline that did not start down and tells why: the error an
  // element posted; else which element failed, with the error that came
  // while the pipeline was torn down (an element may post the error that
  // explains its failure from a streaming thread, which the teardown joins).
  // Which of the two comes first is a race (PipeWire's source fails its
  // state change or posts a streaming error), so both read as a start that
  // failed.
  std::string failedStartTornDown(GstElement* pipeline) {
    constexpr std::string_view kDidNotStart = "the capture pipeline did not start";
    std::string error;
    ReachedStates reached;
    {
      std::lock_guard errorLock(errorMutex_);
      error = lastError_;
      reached = reached_;
    }
    const std::string element = error.empty() ? failedElementOf(pipeline, reached) : std::string();
    teardownLocked();
    if (!error.empty()) return std::string(kDidNotStart) + ": " + error;
    std::lock_guard errorLock(errorMutex_);
    return std::string(kDidNotStart) + (element.empty() ? std::string() : ": " + element) +
           (lastError_.empty() ? std::string() : " (" + lastError_ + ")");
  }

  void teardownLocked() {
    running_ = false;
    askForFirstFrame_.cancel();
    if (!pipeline_) return;
    GstElement* pipeline = std::exchange(pipeline_, nullptr);
    gst_element_set_state(pipeline, GST_STATE_NULL);  // joins the streaming threads
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    keepAlive_.reset();
  }

  // What the pipeline's callbacks carry; they end with the pipeline.
  struct Context {
    GstScreenStream* stream;
  };
  static void dropContext(gpointer data) { delete static_cast<Context*>(data); }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* context = static_cast<Context*>(data);
    context->stream->deliver(sink);
    return GST_FLOW_OK;
  }

  void deliver(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return;
    auto mapped = std::make_shared<MappedSample>();
    mapped->sample = sample;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    int width = 0, height = 0;
    if (!buffer || !caps) return;
    GstStructure* structure = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    if (width <= 0 || height <= 0 || !gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) return;
    mapped->buffer = buffer;
    if (mapped->map.size < static_cast<std::size_t>(width) * height * 4) return;

    CapturedFrame frame;
    frame.status = CapturedFrameStatus::complete;
    frame.image = std::make_shared<PixelBuffer>(width, height, width * 4, mapped->map.data, mapped);
    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(GST_ELEMENT(sink)));
    const GstClockTime base = pipeline ? gst_element_get_base_time(pipeline) : 0;
    if (pipeline) gst_object_unref(pipeline);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    frame.timestampNs = static_cast<std::int64_t>(base + (GST_CLOCK_TIME_IS_VALID(pts) ? pts : 0));
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    frame.durationNs = GST_CLOCK_TIME_IS_VALID(duration)
                           ? static_cast<std::int64_t>(duration)
                           : 1'000'000'000 / std::max(1, configuration_.maxFramesPerSecond);
    frame.contentRect = content_;
    frame.scaleFactor = 1;
    if (windowWentAway(frame.timestampNs)) return;
    // Only a picture handed on counts as the first frame.
    framed_ = true;
    if (onFrame_) onFrame_(frame);
  }

  // Looks at most twice a second whether the source went away unnoticed.
  bool windowWentAway(std::int64_t nowNs) {
    if (!sourceGone_) return false;
    if (nowNs - lastWindowCheckNs_ < 500'000'000) return false;
    lastWindowCheckNs_ = nowNs;
    auto gone = sourceGone_();
    if (!gone) return false;
    stoppedByItself(*gone);
    return true;
  }

  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* context = static_cast<Context*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) context->stream->stoppedByItself(messageText(message));
    if (type == GST_MESSAGE_STATE_CHANGED) context->stream->stateReached(message);
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  void stateReached(GstMessage* message) {
    GstState state = GST_STATE_VOID_PENDING;
    gst_message_parse_state_changed(message, nullptr, &state, nullptr);
    std::lock_guard errorLock(errorMutex_);
    GstState& highest = reached_[GST_MESSAGE_SRC(message)];
    highest = std::max(highest, state);
  }

  // On a streaming thread, or the first-frame timer's: the pipeline failed
  // or ended while running.
  // `run`, when given, is the pipeline that failed: nothing is reported
  // once another one started.
  void stoppedByItself(const std::string& reason, std::optional<std::uint64_t> run = std::nullopt) {
    if (run && *run != run_) return;
    {
      std::lock_guard errorLock(errorMutex_);
      lastError_ = reason;
    }
    if (!running_ || stopped_ || notified_.exchange(true)) return;
    if (onStop_) onStop_(screenCaptureError(reason));
  }

  const StreamPlanner planner_;
  GCancellable* const cancel_ = g_cancellable_new();
  std::thread starter_;
  std::mutex mutex_;
  ScreenCaptureFilter filter_;
  ScreenCaptureConfiguration configuration_;
  const CapturedFrameHandler onFrame_;
  const ScreenStreamStopHandler onStop_;
  GstElement* pipeline_ = nullptr;
  ScreenRect content_;
  std::function<std::optional<std::string>()> sourceGone_;
  std::shared_ptr<void> keepAlive_;
  std::shared_ptr<SystemLog> log_;
  std::int64_t lastWindowCheckNs_ = 0;  // the streaming thread's
  bool started_ = false;
  // startAsync()'s planner runs.
  bool planning_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> notified_{false};
  std::mutex errorMutex_;
  std::string lastError_;
  // What the elements of the pipeline that starts reached.
  ReachedStates reached_;
  // Pipelines run so far; a frame came from the current one.
  std::atomic<std::uint64_t> run_{0};
  std::atomic<bool> framed_{false};
  // The next look for the first frame, on the plan's timer.
  base::Executor* firstFrameTimer_ = nullptr;
  base::ScopedTask askForFirstFrame_;
  // How the timer's tasks reach the stream while it lives: held while one
  // runs, so that stop() and the destructor wait for it. Recursive: the stop
  // handler such a task calls may stop or destroy the stream on its thread.
  struct Lifeline {
    explicit Lifeline(GstScreenStream* s) : stream(s) {}
    std::recursive_mutex mutex;
    GstScreenStream* stream;
  };
  const std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>(this);
};

}  // namespace

std::unique_ptr<ScreenCaptureStream> makeGstScreenStream(StreamPlanner planner, ScreenCaptureFilter filter,
                                                         ScreenCaptureConfiguration configuration,
                                                         CapturedFrameHandler onFrame, ScreenStreamStopHandler onStop) {
  return std::make_unique<GstScreenStream>(std::move(planner), std::move(filter), std::move(configuration),
                                           std::move(onFrame), std::move(onStop));
}

}  // namespace platform::native
