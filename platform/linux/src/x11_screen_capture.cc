#include "platform/native/x11_screen_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include <gst/gst.h>

#include "ewmh_connection.h"
#include "gst_screen_stream.h"
#include "platform/native/gstreamer_ready.h"
#include "x11_error_handler.h"

namespace platform::native {

namespace {

base::Error captureError(const std::string& message) { return screenCaptureError(message); }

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
  base::Result<StreamPlan> plan(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration) {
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
             << scaledBgraTail(configuration);
    StreamPlan plan{pipeline.str(), fittedContent(sourceWidth, sourceHeight, configuration.width, configuration.height)};
    const std::string name = display.empty() && std::getenv("DISPLAY") ? std::getenv("DISPLAY") : display;
    if (!name.empty()) {
      plan.prepare = [name](GstElement* pipeline) {
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
        g_object_set(source, "display-name", name.c_str(), nullptr);
        gst_object_unref(source);
      };
    }
    return plan;
  }
};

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
  std::weak_ptr<Impl> weak = impl_;
  auto planner = [weak](const ScreenCaptureFilter& f, const ScreenCaptureConfiguration& c,
                        GCancellable*) -> base::Result<StreamPlan> {
    auto impl = weak.lock();
    if (!impl) return base::failure(captureError("The screen capture is gone"));
    auto plan = impl->plan(f, c);
    // The X server tells the capture nothing when a window goes away.
    if (plan && f.kind == ScreenCaptureFilter::Kind::window) {
      plan->sourceGone = [weak, id = f.windowId]() -> std::optional<std::string> {
        auto live = weak.lock();
        if (live && live->windowExists(id)) return std::nullopt;
        return "The window " + std::to_string(id) + " was closed";
      };
    }
    return plan;
  };
  return makeGstScreenStream(std::move(planner), filter, configuration, std::move(onFrame), std::move(onStop));
}

}  // namespace platform::native
