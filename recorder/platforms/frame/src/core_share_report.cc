#include "plenum/frame/core_share_report.h"

#include "plenum/frame/recording_session.h"

namespace plenum {

std::function<void(bool sharing)> coreShareReport(std::weak_ptr<RecordingSession> session) {
  return [session = std::move(session)](bool sharing) {
    auto live = session.lock();
    if (!live) return;
    if (sharing) {
      live->recorder().screenShareStarted();
    } else {
      live->recorder().screenShareStopped();
    }
  };
}

}  // namespace plenum
