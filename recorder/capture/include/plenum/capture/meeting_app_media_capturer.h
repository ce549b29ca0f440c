#pragma once
// MeetingAppMediaCapturer: the meeting application's two media streams for
// an in-meeting recorder: the picture of the meeting window (all
// participants as the application draws them), at most 20 frames a second
// scaled to the capture output size, with where the meeting content lies in
// the frames; and the computer's audio output (the far side of the call)
// through a LoopbackAudioStream.
//
// The state lives on one serial queue (the actor): start(), updateWindow()
// and the stream notices run there one at a time, and frames and audio
// reach the delegate there, in capture order, never after end() has
// finished. A video stream that cannot start, never delivers in its first
// 5 seconds, or stops on its own, is stopped and restarted 2 seconds later,
// at most five times for the capturer's life; the audio stream likewise, five times per
// start that found none. The capture service is reset before the third,
// fourth and fifth restart. Each start arms a new first-frame watchdog and
// cancels the last one; end() cancels both watchdog and pending restarts,
// and frames of a stream that is no longer current are dropped. Frames and
// audio buffers wait for the queue in one bounded hand-off (256); audio
// buffers beyond it are dropped with a rate-limited error line. Every
// video start carries the environment's screen-capture grants (the
// recording's), so that a restart takes up what the user already agreed to
// share; end() lets them go.
//
// start() and updateWindow() return at once; end() returns once both
// streams are stopped. Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_capture.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/capture_window.h"
#include "plenum/utils/mixed_content_placement.h"

namespace plenum {

// Held weakly by the capturer; called on its queue.
class MeetingAppMediaCapturerDelegate {
 public:
  virtual ~MeetingAppMediaCapturerDelegate() = default;
  // One BGRA frame, its capture time and duration in nanoseconds.
  virtual void handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                                      std::int64_t durationNs) = 0;
  virtual void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr bufferLease, std::int64_t timestampNs,
                                        std::int64_t durationNs) = 0;
  // None when no placement can be computed.
  virtual void updateMixedContentPlacement(const std::optional<MixedContentPlacement>& placement) {}
};

class MeetingAppMediaCapturer final : public MediaCapturer {
 public:
  MeetingAppMediaCapturer(const CaptureEnvironment& environment, CaptureWindowPtr window,
                          std::weak_ptr<MeetingAppMediaCapturerDelegate> delegate, const std::string& windowId,
                          bool shouldUseHDRes, bool includeChildWindows);
  ~MeetingAppMediaCapturer() override;

  struct VideoReports {
    std::function<void()> delivering;
    std::function<void(const std::string& reason)> failed;
  };
  // Before start().
  void setVideoReports(VideoReports reports);

  void start() override;
  void updateWindow(CaptureWindowPtr window);
  void end() override;

  // False only for a window whose owner asked not to be captured; true for
  // a window without a window-server id.
  static bool isWindowShareable(const CaptureWindow& window, platform::ScreenCapture& screenCapture);

  class Actor;

 private:
  std::shared_ptr<Actor> actor_;
};

// The placement of a frame's content: the content rectangle (in points,
// with `scaleFactor` pixels per point) widened to the window frame's aspect
// ratio, its bottom edge kept, in the frame's pixels. None when the scale,
// the content width, the aspect ratio or the frame size is not positive.
std::optional<MixedContentPlacement> mixedContentPlacement(const platform::ScreenRect& contentRect, double scaleFactor,
                                                           const platform::ScreenRect& windowFrame, int frameWidth,
                                                           int frameHeight);

}  // namespace plenum
