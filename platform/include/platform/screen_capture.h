#pragma once
// ScreenCapture: video of one window, of a display or of a part of either,
// scaled to a fixed output size, as 32-bit BGRA frames stamped with the
// time they were captured; and the windows and displays there are to
// capture. On Linux this is X11 (windows by their X window id, displays by
// RandR monitor) captured with GStreamer; on a Wayland session, windows
// without an X window id (the compositor's own clients) and displays come
// through the desktop's screen-cast service, which asks the user what to
// share. Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// A rectangle in screen points, origin at the top left of the screen.
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ScreenRect&) const = default;
  bool isEmpty() const { return !(width > 0 && height > 0); }
};

struct ShareableWindow {
  // The window-server id (the X window).
  std::uint32_t id = 0;
  // The owning process, 0 when unknown.
  int pid = 0;
  std::string ownerName;
  std::string ownerApplicationId;
  std::string title;
  ScreenRect frame;
  bool onScreen = true;
  bool operator==(const ShareableWindow&) const = default;
};

struct ShareableDisplay {
  std::uint32_t id = 0;
  ScreenRect frame;
  bool operator==(const ShareableDisplay&) const = default;
};

// One pixel's colour.
struct ScreenColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const ScreenColour&) const = default;
};

struct ShareableContent {
  // Front to back: the topmost window first.
  std::vector<ShareableWindow> windows;
  std::vector<ShareableDisplay> displays;
};

// A window as accessibility knows it, for a desktop whose windows have no
// window-server id: what the desktop's screen-cast service is asked about.
struct DescribedWindow {
  int pid = 0;
  std::string title;
  // In screen points; none when unknown.
  std::optional<ScreenRect> frame;
  bool operator==(const DescribedWindow&) const = default;
};

// The shares the user granted during one run of captures (one recording),
// where the desktop asks the user what to share. A stream whose filter
// carries them takes up again a share granted earlier in the run for the
// same window or display while the desktop keeps it (the user or the
// desktop did not end it, and its source is still there), instead of
// asking again; a refusal stands for the rest of the run. A share ends
// once the last holder of the grants released them and no stream uses it.
class ScreenCaptureGrants {
 public:
  virtual ~ScreenCaptureGrants() = default;
};

// What a stream captures.
struct ScreenCaptureFilter {
  enum class Kind { window, display };
  Kind kind = Kind::window;
  // Kind::window: the window by its id, or else (id 0) by its description,
  // where the desktop captures windows without ids.
  std::uint32_t windowId = 0;
  // Kind::display.
  std::uint32_t displayId = 0;
  // Windows to leave out of a display's picture, where the desktop can.
  std::vector<std::uint32_t> excludedWindows;
  // Kind::window with id 0.
  std::optional<DescribedWindow> describedWindow;
  // The run of captures the stream belongs to (ScreenCapture::newGrants());
  // none: the stream asks on its own where the desktop asks.
  std::shared_ptr<ScreenCaptureGrants> grants;
  bool operator==(const ScreenCaptureFilter&) const = default;
};

struct ScreenCaptureConfiguration {
  // Output size in pixels; the picture is scaled to fit, keeping its aspect
  // ratio (the rest of the frame is black).
  int width = 1280;
  int height = 720;
  // The part of the window or display to capture, in its own points.
  std::optional<ScreenRect> sourceRect;
  int maxFramesPerSecond = 20;
  bool showsCursor = false;
  // Frames in flight at most; older ones are dropped.
  int queueDepth = 8;
  bool operator==(const ScreenCaptureConfiguration&) const = default;
};

// One captured picture: BGRA, 4 bytes a pixel, rows of bytesPerRow bytes.
// Immutable once made; shared by whoever holds it.
class PixelBuffer {
 public:
  // Zero-filled pixels.
  PixelBuffer(int width, int height);
  // Wraps pixels owned elsewhere; `owner` keeps them alive.
  PixelBuffer(int width, int height, int bytesPerRow, const std::uint8_t* data, std::shared_ptr<const void> owner);

  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerRow() const { return bytesPerRow_; }
  const std::uint8_t* data() const { return data_; }

 private:
  int width_;
  int height_;
  int bytesPerRow_;
  const std::uint8_t* data_;
  std::shared_ptr<const void> owner_;
};

// The states a delivered sample can have; only complete samples carry a
// picture worth using.
enum class CapturedFrameStatus { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

struct CapturedFrame {
  CapturedFrameStatus status = CapturedFrameStatus::complete;
  // Null unless complete.
  std::shared_ptr<const PixelBuffer> image;
  // When the picture was captured, in nanoseconds of the monotonic clock
  // (std::chrono::steady_clock), and how long it stands.
  std::int64_t timestampNs = 0;
  std::int64_t durationNs = 0;
  // Where the captured content lies in the frame and the pixels per point
  // of that rectangle.
  ScreenRect contentRect;
  double scaleFactor = 1;
};

// Called on the backend's thread, one frame at a time, in capture order.
using CapturedFrameHandler = std::function<void(const CapturedFrame& frame)>;
// Called once, on the backend's thread, when a started stream stopped on
// its own (the window closed, the display went away); not after stop().
using ScreenStreamStopHandler = std::function<void(const std::optional<base::Error>& error)>;

// The error code of a start the user refused (the desktop asked what to
// share and the user said no).
inline constexpr char kScreenCaptureRefused[] = "screenCapture.refused";

class ScreenCaptureStream {
 public:
  // Destroying a stream stops it.
  virtual ~ScreenCaptureStream() = default;
  // Starts capturing; returns once frames flow or fails (bounded in time).
  // Where the desktop first asks the user what to share, this waits for
  // the answer: callers that must stay responsive use startAsync().
  virtual base::Status start() = 0;
  // Starts capturing without holding the caller while the desktop asks the
  // user: `done` runs once with what start() would return, on a thread of
  // the backend once the user answered, or before this returns where
  // nothing is asked. stop() during the wait ends it; `done` then tells a
  // failure.
  using StartHandler = std::function<void(const base::Status& started)>;
  virtual void startAsync(StartHandler done) { done(start()); }
  // Stops; when it returns no handler call runs or will start.
  virtual base::Status stop() = 0;
  // Captures something else, or at another size, without a new stream.
  virtual base::Status update(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration) = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The windows (on screen or not) and the displays.
  virtual base::Result<ShareableContent> shareableContent() = 0;
  // False only for a window whose owner asked not to be captured; windows
  // the desktop cannot tell about count as shareable.
  virtual bool isWindowShareable(std::uint32_t windowId) = 0;
  // Whether display pictures can leave out excluded windows here.
  virtual bool canExcludeWindows() const = 0;
  // Whether windows without a window-server id can be captured by their
  // description (ScreenCaptureFilter::describedWindow).
  virtual bool capturesDescribedWindows() const { return false; }
  // Grants for a new run of captures; none where the desktop asks nobody.
  virtual std::shared_ptr<ScreenCaptureGrants> newGrants() { return nullptr; }
  // The colour of a display's top-left pixel (a 1x1 picture at its origin);
  // fails when the display is unknown or its picture cannot be read.
  virtual base::Result<ScreenColour> displayOriginColour(std::uint32_t displayId) = 0;

  // A stream, not yet started.
  virtual base::Result<std::unique_ptr<ScreenCaptureStream>> createStream(const ScreenCaptureFilter& filter,
                                                                         const ScreenCaptureConfiguration& configuration,
                                                                         CapturedFrameHandler onFrame,
                                                                         ScreenStreamStopHandler onStop) = 0;
};

}  // namespace platform
