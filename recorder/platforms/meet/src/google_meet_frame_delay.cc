#include "plenum/meet/google_meet_frame_delay.h"

#include <chrono>
#include <string>

namespace plenum {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::shared_ptr<GoogleMeetFrameDelay> GoogleMeetFrameDelay::create(std::shared_ptr<base::Executor> queue,
                                                                   std::shared_ptr<Output> output,
                                                                   PlenumLogger logger, const base::Clock* clock) {
  return std::shared_ptr<GoogleMeetFrameDelay>(
      new GoogleMeetFrameDelay(std::move(queue), std::move(output), std::move(logger), clock));
}

GoogleMeetFrameDelay::GoogleMeetFrameDelay(std::shared_ptr<base::Executor> queue, std::shared_ptr<Output> output,
                                           PlenumLogger logger, const base::Clock* clock)
    : queue_(std::move(queue)), output_(std::move(output)), logger_(std::move(logger)), clock_(clock) {}

template <class Work>
void GoogleMeetFrameDelay::onQueue(Work work) {
  std::weak_ptr<GoogleMeetFrameDelay> weak = weak_from_this();
  queue_->async([weak, work = std::move(work)]() mutable {
    if (auto self = weak.lock()) work(*self);
  });
}

void GoogleMeetFrameDelay::push(HeldVideoFrame frame, std::int64_t timestampNs, std::int64_t durationNs) {
  if (!output_->routesVideo()) return;
  BufferedFrame buffered{std::move(frame), timestampNs, durationNs, clock_->monotonicNow()};
  onQueue([buffered = std::move(buffered)](GoogleMeetFrameDelay& self) mutable {
    if (self.output_->routesVideo()) self.append(std::move(buffered));
  });
}

void GoogleMeetFrameDelay::append(BufferedFrame frame) {
  frames_.push_back(std::move(frame));
  releaseDue();
}

bool GoogleMeetFrameDelay::awaitsConfirmation(const BufferedFrame& frame) const {
  return confirmedBefore_ && frame.arrivedAt >= *confirmedBefore_ && !capturingPictureInPicture_ && !blankFrames_ &&
         frames_.size() <= kMostHeld;
}

void GoogleMeetFrameDelay::releaseDue() {
  while (frames_.size() > kCapacity && !awaitsConfirmation(frames_.front())) release();
}

void GoogleMeetFrameDelay::tabConfirmed(base::MonotonicTime readStart) {
  onQueue([readStart](GoogleMeetFrameDelay& self) {
    if (!self.confirmedBefore_ || *self.confirmedBefore_ < readStart) self.confirmedBefore_ = readStart;
    self.releaseDue();
  });
}

bool GoogleMeetFrameDelay::capturedBeforeReturn(const BufferedFrame& frame) const {
  return returnedAt_ && std::chrono::nanoseconds(frame.timestampNs) < returnedAt_->time_since_epoch();
}

void GoogleMeetFrameDelay::release() {
  // A frame captured before the return may show the other tab: black, and
  // the countdown starts with the first frame captured after it.
  const bool beforeReturn = capturedBeforeReturn(frames_.front());
  const bool blank = blankFrames_ || framesToBlankAfterReturn_ > 0 || beforeReturn;
  if (framesToBlankAfterReturn_ > 0 && !beforeReturn) {
    --framesToBlankAfterReturn_;
    logger_.info("Blanking frame after return to Meet tab (" + std::to_string(framesToBlankAfterReturn_) +
                 " remaining)");
  }
  if (blank) logger_.info("Blanking frame");
  BufferedFrame oldest = std::move(frames_.front());
  frames_.pop_front();
  send(oldest, blank);
}

void GoogleMeetFrameDelay::windowsChanged(const GoogleMeetWindowChange& change) {
  onQueue([change](GoogleMeetFrameDelay& self) {
    self.capturingPictureInPicture_ = change.capturesPictureInPicture;
    const bool blank = change.toPictureInPicture || self.blankFrames_;
    self.logger_.info("updateMainWindows: Flushing " + std::to_string(self.frames_.size()) +
                      " buffered frames (blanking: " + flag(blank) + ", blankFrames: " + flag(self.blankFrames_) +
                      ", transitioningToPIP: " + flag(change.toPictureInPicture) + ")");
    self.flushNow(blank);
  });
}

void GoogleMeetFrameDelay::capturersRestarted(const GoogleMeetWindowChange& change, bool isOnMeetTab) {
  onQueue([change, isOnMeetTab](GoogleMeetFrameDelay& self) {
    const bool leftPopoutForNothing = change.toRegularWindow && !(change.hasMainWindow || isOnMeetTab);
    // Another tab still shows in the captured main window: a new capturer
    // on it must not let that tab through.
    const bool stillOnOtherTab = self.blankFrames_ && !isOnMeetTab && !change.capturesPictureInPicture;
    self.blankFrames_ = leftPopoutForNothing || stillOnOtherTab;
    self.framesToBlankAfterReturn_ =
        change.toPictureInPicture ? kBlankFramesAfterPictureInPicture : kBlankFramesAfterReturn;
    self.logger_.info("updateMainWindows: New capturers started, blankFrames=" + flag(self.blankFrames_) + " with " +
                      std::to_string(self.framesToBlankAfterReturn_) +
                      " safety frames (transitioningToPIP: " + flag(change.toPictureInPicture) +
                      ", transitioningToRegularWindow: " + flag(change.toRegularWindow) +
                      ", hasMainWindow: " + flag(change.hasMainWindow) + ", isOnMeetTab: " + flag(isOnMeetTab) + ")");
  });
}

void GoogleMeetFrameDelay::tabVisibilityPending() {
  onQueue([](GoogleMeetFrameDelay& self) {
    if (!self.output_->routesVideo() || self.capturingPictureInPicture_) return;
    self.logger_.info("Tab visibility pending - flushing " + std::to_string(self.frames_.size()) +
                      " buffered frames with blanking, setting blankFrames=true");
    self.flushNow(true);
    self.blankFrames_ = true;
  });
}

void GoogleMeetFrameDelay::tabVisibilityChanged(bool isVisible) {
  const base::MonotonicTime toldAt = clock_->monotonicNow();
  onQueue([isVisible, toldAt](GoogleMeetFrameDelay& self) {
    if (!self.output_->routesVideo()) return;
    if (self.capturingPictureInPicture_) {
      self.logger_.info("Ignoring tab visibility change for PIP window");
      return;
    }
    const std::string buffered = std::to_string(self.frames_.size());
    if (isVisible) {
      self.logger_.info("Tab switch BACK to Meet - flushing " + buffered +
                        " buffered frames, setting blankFrames=false with " +
                        std::to_string(kBlankFramesAfterReturn) + " safety frames");
      self.flushNow(true);
      self.framesToBlankAfterReturn_ = kBlankFramesAfterReturn;
      self.blankFrames_ = false;
      if (!self.returnedAt_ || *self.returnedAt_ < toldAt) self.returnedAt_ = toldAt;
    } else {
      self.logger_.info("Tab switch AWAY from Meet - flushing " + buffered +
                        " buffered frames with blanking, setting blankFrames=true");
      self.flushNow(true);
      self.blankFrames_ = true;
    }
    self.isOnMeetTab_.store(isVisible, std::memory_order_release);
  });
}

void GoogleMeetFrameDelay::flush(bool blank) {
  onQueue([blank](GoogleMeetFrameDelay& self) { self.flushNow(blank); });
}

void GoogleMeetFrameDelay::drain() {
  auto releaseAll = [this] {
    while (!frames_.empty()) release();
  };
  // Waits for the queue, so the frames have left when routing stops next;
  // on the queue itself the frames leave at once.
  if (!queue_->sync(releaseAll)) releaseAll();
}

void GoogleMeetFrameDelay::flushNow(bool blank) {
  while (!frames_.empty()) {
    BufferedFrame oldest = std::move(frames_.front());
    frames_.pop_front();
    send(oldest, blank || capturedBeforeReturn(oldest));
  }
}

void GoogleMeetFrameDelay::send(const BufferedFrame& buffered, bool blank) {
  if (!blank) {
    output_->sendMixedVideo(buffered.frame.view, buffered.timestampNs, buffered.durationNs);
    return;
  }
  auto black = buffered.frame.black();
  if (!black.ok()) {
    logger_.error("Failed to create black CVPixelBuffer: " + black.error().message);
    logger_.error("Failed to create black frame, skipping frame");
    return;
  }
  output_->sendMixedVideo(black->view, buffered.timestampNs, buffered.durationNs);
}

}  // namespace plenum
