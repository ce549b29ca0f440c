#pragma once
// ScreenShareRecorder: captures what the local user shares during a
// recorded meeting (a window, part of a window, a region of a display or a
// whole display) and passes every completed frame, with its capture time and
// duration, to its delegate; it also tells the core library that the local
// screen share went on or off. Repeating start() with an equal target while
// capturing does nothing; another target moves the running capture in place.
// A stream the desktop stops is restarted two seconds later, at most five
// times for the recorder's life, resetting the capture service before the
// last three; a restart that falls after end() is dropped, so a recording
// never starts again after its end. In test mode a pump of blank (zeroed)
// frames stands in for the capture.
//
// All state lives on the recorder's own serial queue: start() and end()
// return at once, and frames reach the delegate there, in order.
// Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/screen_capture.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_window.h"

namespace plenum {

// What the local user shares.
struct ScreenShareFrame {
  // A whole window, by its accessibility element.
  struct Window {
    CaptureWindowPtr window;
  };
  // A whole window, by its window-server id.
  struct WindowId {
    std::uint32_t id = 0;
  };
  // Part of a window (global screen points): a browser tab's region.
  struct CroppedWindow {
    CaptureWindowPtr window;
    platform::ScreenRect rect;
  };
  // A region of a display (global screen points), without some windows.
  struct Frame {
    platform::ScreenRect rect;
    std::vector<CaptureWindowPtr> excludedWindows;
  };
  // A whole display, by its id.
  struct Screen {
    std::uint32_t displayId = 0;
  };
  std::variant<Window, WindowId, CroppedWindow, Frame, Screen> target;

  // Windows compare by their window ids (both missing counts as equal), a
  // window and a window id by the id, regions by rectangle and excluded
  // elements; any other pair is unequal.
  friend bool operator==(const ScreenShareFrame& a, const ScreenShareFrame& b);
};

// Held weakly; called on the recorder's queue.
class ScreenShareDelegate {
 public:
  virtual ~ScreenShareDelegate() = default;
  virtual void handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                                  std::int64_t durationNs) = 0;
};

// The core library's notices of a participant's screen share (the bridge of
// the recording). Held weakly.
class ScreenShareNotices {
 public:
  virtual ~ScreenShareNotices() = default;
  virtual void onParticipantScreenOn(std::int64_t participantId) = 0;
  virtual void onParticipantScreenOff(std::int64_t participantId) = 0;
};

class ScreenShareRecorder : public std::enable_shared_from_this<ScreenShareRecorder> {
 public:
  static std::shared_ptr<ScreenShareRecorder> create(const CaptureEnvironment& environment,
                                                     std::weak_ptr<ScreenShareDelegate> delegate,
                                                     std::weak_ptr<ScreenShareNotices> kestrel,
                                                     const std::string& windowId, bool shouldUseHDRes);
  ~ScreenShareRecorder();

  void start(ScreenShareFrame frame);
  void end(bool emitScreenOff);

  class State;

 private:
  explicit ScreenShareRecorder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace plenum
