#pragma once
// VideoCaptureStatus: whether a recording's window video is captured, as
// its window capturers tell it, not as they were asked. A set of capturers
// (one per window) reports per capturer: its first frame arrived
// (delivering), or it cannot capture (failed, with the reason). Video counts
// as captured once any capturer of the current set delivers, and no longer
// once every one of them failed or capture turned to audio alone; while the
// current set has not told yet, the last answer stands. Each change goes to
// `changed` once; each capturer's failure goes to `failed` once until that
// capturer delivers again.
//
// Thread-safe: capturers report on their own queues; the handlers run one
// at a time, in the order of the changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plenum/capture/meeting_app_media_capturer.h"

namespace plenum {

class VideoCaptureStatus : public std::enable_shared_from_this<VideoCaptureStatus> {
 public:
  struct Handlers {
    std::function<void(bool capturing)> changed;
    std::function<void(const std::string& reason)> failed;
  };

  static std::shared_ptr<VideoCaptureStatus> create(Handlers handlers);

  // A new set of `count` window capturers replaces the last; the reports
  // for capturer `index` of it. Reports of earlier sets are ignored.
  std::vector<MeetingAppMediaCapturer::VideoReports> newCapturerSet(std::size_t count);
  // Only audio is captured now: not capturing; later reports are ignored.
  void audioOnly();

  bool capturing() const;

 private:
  explicit VideoCaptureStatus(Handlers handlers) : handlers_(std::move(handlers)) {}
  enum class State { unknown, delivering, failed };
  void report(std::uint64_t set, std::size_t index, State state, const std::string& reason);
  void setCapturingLocked(bool capturing);

  const Handlers handlers_;
  mutable std::recursive_mutex mutex_;
  std::uint64_t set_ = 0;
  std::vector<State> states_;
  bool capturing_ = false;
};

}  // namespace plenum
