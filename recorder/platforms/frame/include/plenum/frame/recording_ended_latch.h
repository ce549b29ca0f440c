#pragma once
// RecordingEndedLatch: "recording-ended" goes to the host at most once per
// recording. Every sender shares the recording's latch: the in-meeting
// recorder when the core reports done or when it is stopped for an error or
// a disconnect, and the detector's shutdown hold when it gives up waiting
// (time-out, or the detector going away). The first send() sends; every
// later one does nothing.
//
// The event is built from the meeting as it is when it is sent. Thread-safe
// (one atomic exchange decides). The event sink must outlive the latch.

#include <atomic>
#include <memory>

namespace plenum {

class EventSink;
class Meeting;

class RecordingEndedLatch {
 public:
  RecordingEndedLatch(EventSink& events, std::shared_ptr<const Meeting> meeting);
  RecordingEndedLatch(const RecordingEndedLatch&) = delete;
  RecordingEndedLatch& operator=(const RecordingEndedLatch&) = delete;

  // Sends "recording-ended" (empty payload) unless it went out already;
  // true when this call sent it.
  bool send();
  bool sent() const { return sent_.load(std::memory_order_acquire); }

  const std::shared_ptr<const Meeting>& meeting() const { return meeting_; }

 private:
  EventSink& events_;
  const std::shared_ptr<const Meeting> meeting_;
  std::atomic<bool> sent_{false};
};

}  // namespace plenum
