#pragma once
// coreShareReport: the callback through which a recorder's share tracking
// tells the core whether any screen share is on (screenShareStarted or
// screenShareStopped on the recording's KestrelMeetingRecorder). It holds
// the session weakly: once the recording is gone it does nothing.

#include <functional>
#include <memory>

namespace plenum {

class RecordingSession;

std::function<void(bool sharing)> coreShareReport(std::weak_ptr<RecordingSession> session);

}  // namespace plenum
