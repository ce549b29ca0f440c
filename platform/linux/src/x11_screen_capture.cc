#include "platform/native/x11_screen_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "ewmh_connection.h"
#include "platform/native/gstreamer_ready.h"
#include "x11_error_handler.h"

namespace platform::native {

namespace {

// How long a pipeline may take to start: GStreamer's and the X server's
// own work, not a product delay.
constexpr GstClockTime kStartTimeout = 5 * GST_SECOND;

base::Error captureError(const std::string& message) { return base::Error{"screenCapture.failed", message}; }

std::string messageText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &error, &debug);
  std::string text = error && error->message ? error->message : "the capture ended";
  if (error) g_error_free(error);
  g_free(debug);
  return text;
}

// The area a stream captures and what the pipeline does with it.
struct Plan {
  std::string description;
  // Where the content lies in the output frame, in its pixels.
  ScreenRect contentRect;
};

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

ScreenRect fitted(double sourceWidth, double sourceHeight, int width, int height) {
  if (!(sourceWidth > 0 && sourceHeight > 0)) return ScreenRect{0, 0, double(width), double(height)};
  const double scale = std::min(width / sourceWidth, height / sourceHeight);
  const double w = std::round(sourceWidth * scale);
  const double h = std::round(sourceHeight * scale);
  return ScreenRect{std::floor((width - w) / 2), std::floor((height - h) / 2), w, h};
}

}  // namespace

struct X11ScreenCapture::Impl {
  std::string display;
  std::mutex mutex;  // guards the connection, which is not thread-safe
  EwmhConnection connection;

  explicit Impl(std::string name) : display(std::move(name)), connection(display) {}

  bool windowExists(std::uint32_t window) {
    std::lock_guard lock(mutex);
    return connection.describe(window).has_value();
  }

  // The pipeline for a filter and configuration, or why there is none.
  base::Result<Plan> plan(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration) {
    std::lock_guard lock(mutex);
    if (!connection.connected()) return base::failure(captureError("No X display to capture"));
    if (configuration.width < 2 || configuration.height < 2 || configuration.maxFramesPerSecond < 1) {
      return base::failure(captureError("The capture configuration is not valid"));
    }
    std::ostringstream pipeline;
    pipeline << "ximagesrc name=source use-damage=false show-pointer=" << (configuration.showsCursor ? 1 : 0);
    double sourceWidth = 0;
    double sourceHeight = 0;
    std::string crop;
    if (filter.kind == ScreenCaptureFilter::Kind::window) {
      auto window = connection.describe(filter.windowId);
      if (!window) return base::failure(captureError("No such window: " + std::to_string(filter.windowId)));
      pipeline << " xid=" << filter.windowId;
      sourceWidth = window->width;
      sourceHeight = window->height;
      if (configuration.sourceRect) {
        const ScreenRect& r = *configuration.sourceRect;
        const double left = std::clamp(std::floor(r.x), 0.0, window->width);
        const double top = std::clamp(std::floor(r.y), 0.0, window->height);
        const double width = std::clamp(std::floor(r.width), 0.0, window->width - left);
        const double height = std::clamp(std::floor(r.height), 0.0, window->height - top);
        if (width < 2 || height < 2) return base::failure(captureError("The source rectangle is outside the window"));
        std::ostringstream videocrop;
        videocrop << " ! videocrop left=" << left << " top=" << top << " right=" << window->width - left - width
                  << " bottom=" << window->height - top - height;
        crop = videocrop.str();
        sourceWidth = width;
        sourceHeight = height;
      }
    } else {
      auto monitors = connection.monitors();
      auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                  [&](const EwmhConnection::Monitor& m) { return m.id == filter.displayId; });
      if (monitor == monitors.end()) {
        return base::failure(captureError("No such display: " + std::to_string(filter.displayId)));
      }
      double x = monitor->x, y = monitor->y, width = monitor->width, height = monitor->height;
      if (configuration.sourceRect) {
        const ScreenRect& r = *configuration.sourceRect;
        const double left = std::clamp(std::floor(r.x), 0.0, width);
        const double top = std::clamp(std::floor(r.y), 0.0, height);
        const double right = std::clamp(std::floor(r.x + r.width), left, width);
        const double bottom = std::clamp(std::floor(r.y + r.height), top, height);
        x += left;
        y += top;
        width = right - left;
        height = bottom - top;
      }
      if (width < 2 || height < 2) return base::failure(captureError("The source rectangle is outside the display"));
      pipeline << " startx=" << x << " starty=" << y << " endx=" << x + width - 1 << " endy=" << y + height - 1;
      sourceWidth = width;
      sourceHeight = height;
    }
    pipeline << " ! video/x-raw,framerate=" << configuration.maxFramesPerSecond << "/1" << crop
             << " ! videoscale add-borders=true ! video/x-raw,width=" << configuration.width
             << ",height=" << configuration.height << ",pixel-aspect-ratio=1/1"
             << " ! videoconvert ! video/x-raw,format=BGRA"
             << " ! appsink name=sink sync=false drop=true max-buffers=" << std::max(1, configuration.queueDepth);
    return Plan{pipeline.str(), fitted(sourceWidth, sourceHeight, configuration.width, configuration.height)};
  }
};

namespace {

class GstScreenStream final : public ScreenCaptureStream {
 public:
  GstScreenStream(std::shared_ptr<X11ScreenCapture::Impl> impl, ScreenCaptureFilter filter,
                  ScreenCaptureConfiguration configuration, CapturedFrameHandler onFrame, ScreenStreamStopHandler onStop)
      : impl_(std::move(impl)),
        filter_(std::move(filter)),
        configuration_(std::move(configuration)),
        onFrame_(std::move(onFrame)),
        onStop_(std::move(onStop)) {}

  ~GstScreenStream() override { (void)stop(); }

  base::Status start() override {
    std::lock_guard lock(mutex_);
    if (started_) return base::failure(captureError("The stream was already started"));
    started_ = true;
    return launchLocked();
  }

  base::Status stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    teardownLocked();
    return {};
  }

  base::Status update(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration) override {
    std::lock_guard lock(mutex_);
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
    auto plan = impl_->plan(filter_, configuration_);
    if (!plan) return base::failure(plan.error());
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(plan->description.c_str(), &parseError);
    if (parseError) {
      std::string text = parseError->message ? parseError->message : "cannot build the capture pipeline";
      g_error_free(parseError);
      if (pipeline) gst_object_unref(pipeline);
      return base::failure(captureError(text));
    }
    if (!impl_->display.empty() || std::getenv("DISPLAY")) {
      GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
      const std::string display = impl_->display.empty() ? std::getenv("DISPLAY") : impl_->display;
      g_object_set(source, "display-name", display.c_str(), nullptr);
      gst_object_unref(source);
    }
    content_ = plan->contentRect;
    {
      std::lock_guard errorLock(errorMutex_);
      lastError_.clear();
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
      std::string reason;
      {
        std::lock_guard errorLock(errorMutex_);
        reason = lastError_.empty() ? "the capture pipeline did not start" : lastError_;
      }
      teardownLocked();
      return base::failure(captureError(reason));
    }
    running_ = true;
    return {};
  }

  void teardownLocked() {
    running_ = false;
    if (!pipeline_) return;
    GstElement* pipeline = std::exchange(pipeline_, nullptr);
    gst_element_set_state(pipeline, GST_STATE_NULL);  // joins the streaming threads
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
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
    if (onFrame_) onFrame_(frame);
  }

  // Looks at most twice a second whether the captured window still exists:
  // the X server tells the capture nothing when it goes away.
  bool windowWentAway(std::int64_t nowNs) {
    if (filter_.kind != ScreenCaptureFilter::Kind::window) return false;
    if (nowNs - lastWindowCheckNs_ < 500'000'000) return false;
    lastWindowCheckNs_ = nowNs;
    if (impl_->windowExists(filter_.windowId)) return false;
    stoppedByItself("The window " + std::to_string(filter_.windowId) + " was closed");
    return true;
  }

  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* context = static_cast<Context*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) context->stream->stoppedByItself(messageText(message));
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  // On a streaming thread: the pipeline failed or ended while running.
  void stoppedByItself(const std::string& reason) {
    {
      std::lock_guard errorLock(errorMutex_);
      lastError_ = reason;
    }
    if (!running_ || stopped_ || notified_.exchange(true)) return;
    if (onStop_) onStop_(captureError(reason));
  }

  const std::shared_ptr<X11ScreenCapture::Impl> impl_;
  std::mutex mutex_;
  ScreenCaptureFilter filter_;
  ScreenCaptureConfiguration configuration_;
  const CapturedFrameHandler onFrame_;
  const ScreenStreamStopHandler onStop_;
  GstElement* pipeline_ = nullptr;
  ScreenRect content_;
  std::int64_t lastWindowCheckNs_ = 0;  // the streaming thread's
  bool started_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> notified_{false};
  std::mutex errorMutex_;
  std::string lastError_;
};

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::string display) : impl_(std::make_shared<Impl>(std::move(display))) {}

X11ScreenCapture::~X11ScreenCapture() = default;

base::Result<ScreenColour> X11ScreenCapture::displayOriginColour(std::uint32_t displayId) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->connection.connected()) return base::failure(captureError("No X display to capture"));
  for (const auto& monitor : impl_->connection.monitors()) {
    if (monitor.id != displayId) continue;
    auto pixel = impl_->connection.rootPixel(monitor.x, monitor.y);
    if (!pixel) return base::failure(captureError("The display's picture cannot be read"));
    return ScreenColour{(*pixel)[0], (*pixel)[1], (*pixel)[2]};
  }
  return base::failure(captureError("No display " + std::to_string(displayId)));
}

base::Result<ShareableContent> X11ScreenCapture::shareableContent() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->connection.connected()) return base::failure(captureError("No X display to capture"));
  ShareableContent content;
  // The window manager stacks bottom to top; the list goes front to back.
  const auto clients = impl_->connection.clientWindows();
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    const auto window = *it;
    auto info = impl_->connection.describe(window);
    if (!info) continue;
    ShareableWindow shareable;
    shareable.id = window;
    shareable.title = info->title;
    shareable.frame = ScreenRect{info->x, info->y, info->width, info->height};
    shareable.onScreen = info->viewable;
    if (auto application = impl_->connection.applicationOf(window)) {
      shareable.pid = application->pid;
      shareable.ownerName = application->name;
      shareable.ownerApplicationId = application->bundleIdentifier;
    }
    content.windows.push_back(std::move(shareable));
  }
  for (const auto& monitor : impl_->connection.monitors()) {
    content.displays.push_back(ShareableDisplay{
        monitor.id, ScreenRect{double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)}});
  }
  return content;
}

bool X11ScreenCapture::isWindowShareable(std::uint32_t) { return true; }

base::Result<std::unique_ptr<ScreenCaptureStream>> X11ScreenCapture::createStream(
    const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration, CapturedFrameHandler onFrame,
    ScreenStreamStopHandler onStop) {
  if (!gstreamerReady()) return base::failure(captureError("GStreamer is not available"));
  installNonFatalXErrorHandler();
  return std::unique_ptr<ScreenCaptureStream>(
      std::make_unique<GstScreenStream>(impl_, filter, configuration, std::move(onFrame), std::move(onStop)));
}

}  // namespace platform::native
