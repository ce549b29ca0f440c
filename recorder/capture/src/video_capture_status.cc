#include "plenum/capture/video_capture_status.h"

#include <algorithm>

namespace plenum {

std::shared_ptr<VideoCaptureStatus> VideoCaptureStatus::create(Handlers handlers) {
  return std::shared_ptr<VideoCaptureStatus>(new VideoCaptureStatus(std::move(handlers)));
}

std::vector<MeetingAppMediaCapturer::VideoReports> VideoCaptureStatus::newCapturerSet(std::size_t count) {
  std::uint64_t set;
  {
    std::lock_guard lock(mutex_);
    set = ++set_;
    states_.assign(count, State::unknown);
    if (count == 0) setCapturingLocked(false);
  }
  std::vector<MeetingAppMediaCapturer::VideoReports> reports;
  std::weak_ptr<VideoCaptureStatus> weak = weak_from_this();
  for (std::size_t index = 0; index < count; ++index) {
    reports.push_back({[weak, set, index] {
                         if (auto self = weak.lock()) self->report(set, index, State::delivering, {});
                       },
                       [weak, set, index](const std::string& reason) {
                         if (auto self = weak.lock()) self->report(set, index, State::failed, reason);
                       }});
  }
  return reports;
}

void VideoCaptureStatus::audioOnly() {
  std::lock_guard lock(mutex_);
  ++set_;
  states_.clear();
  setCapturingLocked(false);
}

bool VideoCaptureStatus::capturing() const {
  std::lock_guard lock(mutex_);
  return capturing_;
}

void VideoCaptureStatus::report(std::uint64_t set, std::size_t index, State state, const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (set != set_ || index >= states_.size()) return;
  const State before = std::exchange(states_[index], state);
  if (state == State::failed && before != State::failed && handlers_.failed) handlers_.failed(reason);
  const bool anyDelivering = std::find(states_.begin(), states_.end(), State::delivering) != states_.end();
  const bool allFailed = std::all_of(states_.begin(), states_.end(), [](State s) { return s == State::failed; });
  if (anyDelivering) {
    setCapturingLocked(true);
  } else if (allFailed) {
    setCapturingLocked(false);
  }
}

void VideoCaptureStatus::setCapturingLocked(bool capturing) {
  if (capturing_ == capturing) return;
  capturing_ = capturing;
  if (handlers_.changed) handlers_.changed(capturing);
}

}  // namespace plenum
