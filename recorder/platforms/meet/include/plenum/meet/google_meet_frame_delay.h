#pragma once
// GoogleMeetFrameDelay: the Meet windows' video, held five frames back so
// that frames taken while the browser showed another tab, or while the call
// moved between its window and the picture-in-picture pop-out, are blacked
// out before they reach the core.
//
// Five frames cover a tab switch heard at once (a title change). Where the
// switch is learnt only at the recorder's next read of the browser's
// windows, which comes later, frames wait for that read instead: from the
// first read that confirms the Meet tab on, a frame past the five leaves
// only once a read begun after its arrival saw the Meet tab showing (or
// once kMostHeld frames wait, so that reads that stop coming hold no more).
// The pop-out and a blanked recording wait for no read.
//
// A return to the Meet tab is told once the browser says the Meet tab
// shows, while frames captured before, which may show the other tab, can
// still be on their way from a loaded capture: every frame captured before
// the last return was told leaves blanked, whenever it arrives, and the
// countdown after a return counts only frames captured after it.
//
// Blanking has three states: clear (frames leave as captured), a countdown
// (the next n frames leaving are blanked: 2 after a return to the Meet tab
// and after a capture restart, 8 after a move into the pop-out) and
// blanking (every frame, from a hidden or pending tab signal, or after
// leaving the pop-out with neither a main window nor the Meet tab showing,
// until the tab shows again or a capture restart while the Meet tab shows).
// Every signal first
// flushes what is buffered: blanked on tab signals, blanked on window
// changes into the pop-out or while blanking.
//
// Everything runs on the delay's own serial queue in submission order, so a
// tab signal flushes exactly the frames that arrived before it; callers on
// any thread only post, except drain(), which waits. Frames are held, not
// copied; only blanked frames allocate. A frame whose black cannot be made
// is dropped, never sent unblanked. Thread-safe.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/frame/held_video_frame.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/meet/google_meet_window_change.h"

namespace plenum {

class GoogleMeetFrameDelay : public std::enable_shared_from_this<GoogleMeetFrameDelay> {
 public:
  static constexpr std::size_t kCapacity = 5;
  static constexpr int kBlankFramesAfterReturn = 2;
  static constexpr int kBlankFramesAfterPictureInPicture = 8;
  // Three seconds of the capturers' 20 frames a second.
  static constexpr std::size_t kMostHeld = 60;

  // Where frames leave the delay (the recording's router).
  class Output {
   public:
    virtual ~Output() = default;
    // False before the join, after the end and for audio-only recordings.
    virtual bool routesVideo() const = 0;
    virtual void sendMixedVideo(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs) = 0;
  };

  // `clock` stamps the frames' arrival; it outlives the delay.
  static std::shared_ptr<GoogleMeetFrameDelay> create(std::shared_ptr<base::Executor> queue,
                                                      std::shared_ptr<Output> output, PlenumLogger logger,
                                                      const base::Clock* clock = &base::Clock::system());

  // A captured frame, `timestampNs` its capture time on the clock above;
  // dropped when the output takes no video.
  void push(HeldVideoFrame frame, std::int64_t timestampNs, std::int64_t durationNs);

  // The recorder took a new window list: flushes, blanked when moving into
  // the pop-out or while blanking.
  void windowsChanged(const GoogleMeetWindowChange& change);
  // The capturers of the new window list run: sets the blanking for it.
  void capturersRestarted(const GoogleMeetWindowChange& change, bool isOnMeetTab);

  // A title change that may be a tab switch, not yet resolved.
  void tabVisibilityPending();
  void tabVisibilityChanged(bool isVisible);
  // A read of the browser's windows begun at `readStart` (on the clock
  // above) saw the Meet tab showing in the captured main window: frames
  // that arrived before it may leave.
  void tabConfirmed(base::MonotonicTime readStart);

  // Sends every buffered frame, blanked or not.
  void flush(bool blank);
  // The end of the recording: every buffered frame leaves as it would have
  // on arrival of the next ones, blanked while blanking, after the signals
  // and frames posted before; returns once they have left.
  void drain();

  // Whether the Meet tab was last seen as the browser's visible tab.
  bool isOnMeetTab() const { return isOnMeetTab_.load(std::memory_order_acquire); }

 private:
  struct BufferedFrame {
    HeldVideoFrame frame;
    std::int64_t timestampNs = 0;
    std::int64_t durationNs = 0;
    base::MonotonicTime arrivedAt;
  };

  GoogleMeetFrameDelay(std::shared_ptr<base::Executor> queue, std::shared_ptr<Output> output, PlenumLogger logger,
                       const base::Clock* clock);

  template <class Work>
  void onQueue(Work work);
  void append(BufferedFrame frame);
  void flushNow(bool blank);
  // The oldest frame leaves, blanked by the current state.
  void release();
  // Releases the oldest frames past the five that wait for no read.
  void releaseDue();
  bool awaitsConfirmation(const BufferedFrame& frame) const;
  // Its capture time (timestampNs, on the monotonic clock) is before the
  // last return to the Meet tab was told.
  bool capturedBeforeReturn(const BufferedFrame& frame) const;
  void send(const BufferedFrame& frame, bool blank);

  const std::shared_ptr<base::Executor> queue_;
  const std::shared_ptr<Output> output_;
  const PlenumLogger logger_;
  const base::Clock* const clock_;
  std::atomic<bool> isOnMeetTab_{true};
  // On the queue only.
  std::deque<BufferedFrame> frames_;
  bool blankFrames_ = false;
  int framesToBlankAfterReturn_ = 0;
  bool capturingPictureInPicture_ = false;
  // Frames that arrived before it were seen on the Meet tab; none before
  // the first confirming read.
  std::optional<base::MonotonicTime> confirmedBefore_;
  // When the last return to the Meet tab was told; none before the first.
  std::optional<base::MonotonicTime> returnedAt_;
};

}  // namespace plenum
