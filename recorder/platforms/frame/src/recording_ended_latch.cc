#include "plenum/frame/recording_ended_latch.h"

#include "plenum/core/event_sink.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/recording_token.h"

namespace plenum {

RecordingToken RecordingToken::next() {
  static std::atomic<std::uint64_t> last{0};
  return RecordingToken{last.fetch_add(1, std::memory_order_relaxed) + 1};
}

RecordingEndedLatch::RecordingEndedLatch(EventSink& events, std::shared_ptr<const Meeting> meeting)
    : events_(events), meeting_(std::move(meeting)) {}

bool RecordingEndedLatch::send() {
  if (sent_.exchange(true, std::memory_order_acq_rel)) return false;
  events_.sendEvent(PlenumSdkEvent("recording-ended", *meeting_));
  return true;
}

}  // namespace plenum
