#pragma once
// Screens: the simulated desktop's windows and displays as screen capture
// sees them, and as they are stacked: the content's windows go front to
// back, so a window listed before another lies above it (a window kept
// always on top is listed first), and a click at a point reaches the first
// window on screen whose frame holds it. The test sets the shareable content and delivers frames to the
// product's capture streams, or stops them as the desktop would; the
// streams are recorded (filter, configuration, updates, start and stop).
// Deliveries and stop notices run on the test's thread, synchronously.
//
// Part of Desktop (Desktop::screens()), and the ScreenCapture service of
// the simulated platform. Failing operations (Desktop::setFailure):
// "screenCapture.content", "screenCapture.create", "screenCapture.start",
// "screenCapture.stop", "screenCapture.update", "screenCapture.pixel",
// "windows.at" (WindowStack::windowAt).
// Thread-safe.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/window_stack.h"

namespace platform::sim {

class Desktop;

class Screens final : public ScreenCapture, public WindowStack {
 public:
  explicit Screens(Desktop& desktop) : desktop_(desktop) {}
  ~Screens() override;

  // --- The test's side.
  void setContent(ShareableContent content);
  void addWindow(ShareableWindow window);
  void removeWindow(std::uint32_t id);
  // Windows whose owner asked not to be captured.
  void setNotShareable(std::uint32_t windowId, bool notShareable = true);
  // Whether windows without an id can be captured by their description
  // (as on a Wayland desktop with a screen-cast service); false at first.
  void setCapturesDescribedWindows(bool captures) { capturesDescribed_ = captures; }
  // Whether startAsync() waits for the user's answer (answerStart), as a
  // desktop that asks what to share does; false at first. start() never
  // waits.
  void setAsksBeforeStart(bool asks) { asksBeforeStart_ = asks; }
  // The colour at a display's origin (black until set).
  void setDisplayOriginColour(std::uint32_t displayId, ScreenColour colour);

  struct StreamRecord {
    ScreenCaptureFilter filter;
    ScreenCaptureConfiguration configuration;
    // Every update() after creation, in order.
    std::vector<std::pair<ScreenCaptureFilter, ScreenCaptureConfiguration>> updates;
    // startAsync() waits for the user's answer.
    bool awaitingAnswer = false;
    bool started = false;
    bool stopped = false;
    bool stoppedByDesktop = false;
  };
  // Every stream the product created, in order.
  std::vector<StreamRecord> streams() const;
  // Streams started and not stopped.
  int runningStreams() const;

  // Hands a frame to a running stream (by its index in streams()); false
  // when that stream is not running.
  bool deliver(std::size_t stream, const CapturedFrame& frame);
  // A complete BGRA frame of the stream's output size (zero pixels).
  bool deliverFrame(std::size_t stream, std::int64_t timestampNs, std::int64_t durationNs = 50'000'000);
  // The user answers a stream's waiting startAsync(): allowed, it runs;
  // refused, the start fails. The answer is told on the test's thread;
  // false when that stream waits for no answer.
  bool answerStart(std::size_t stream, bool allowed);
  // Stops a running stream as the desktop would, telling the product.
  bool stopByDesktop(std::size_t stream, std::optional<base::Error> error);

  // --- ScreenCapture.
  base::Result<ShareableContent> shareableContent() override;
  bool isWindowShareable(std::uint32_t windowId) override;
  bool canExcludeWindows() const override { return true; }
  bool capturesDescribedWindows() const override { return capturesDescribed_; }
  // Fails for a display the content does not list ("screenCapture.pixel" too).
  base::Result<ScreenColour> displayOriginColour(std::uint32_t displayId) override;
  base::Result<std::unique_ptr<ScreenCaptureStream>> createStream(const ScreenCaptureFilter& filter,
                                                                 const ScreenCaptureConfiguration& configuration,
                                                                 CapturedFrameHandler onFrame,
                                                                 ScreenStreamStopHandler onStop) override;

  // --- WindowStack.
  base::Result<std::optional<std::uint32_t>> windowAt(AXPoint point) const override;

  struct Stream;

 private:
  std::shared_ptr<Stream> streamAt(std::size_t index) const;

  Desktop& desktop_;
  mutable std::mutex mutex_;
  ShareableContent content_;
  std::set<std::uint32_t> notShareable_;
  std::map<std::uint32_t, ScreenColour> originColours_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::atomic<bool> capturesDescribed_{false};
  std::atomic<bool> asksBeforeStart_{false};
};

}  // namespace platform::sim
