#pragma once
// X11ScreenCapture: ScreenCapture on an X server. Windows are the client
// windows the window manager lists (the root's children without one), with
// their process, application, title and area; displays are the RandR
// monitors. Streams run a GStreamer pipeline per stream:
//   ximagesrc (the window by its id, or the display's area of the root)
//     ! framerate ! [videocrop to the source rectangle of a window]
//     ! videoscale (to fit, black borders) ! videoconvert ! BGRA ! appsink
// Frames are handed on without a copy, stamped with the pipeline clock's
// capture time (the monotonic clock). X11 has no per-window opt-out of
// capture and cannot leave windows out of a display's picture; without a
// compositor, the parts of a window that others cover come out black.
//
// Capturing a window that goes away makes Xlib report an error, which by
// default ends the process: the first stream installs an Xlib error handler
// that keeps the process alive, and the stream then stops on its own.
// Thread-safe.

#include <memory>
#include <string>

#include "platform/screen_capture.h"

namespace platform::native {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // `display` empty for $DISPLAY.
  explicit X11ScreenCapture(std::string display = {});
  ~X11ScreenCapture() override;

  base::Result<ShareableContent> shareableContent() override;
  bool isWindowShareable(std::uint32_t windowId) override;
  bool canExcludeWindows() const override { return false; }
  // Read from the root window at the RandR monitor's origin.
  base::Result<ScreenColour> displayOriginColour(std::uint32_t displayId) override;
  base::Result<std::unique_ptr<ScreenCaptureStream>> createStream(const ScreenCaptureFilter& filter,
                                                                 const ScreenCaptureConfiguration& configuration,
                                                                 CapturedFrameHandler onFrame,
                                                                 ScreenStreamStopHandler onStop) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
