#pragma once
// endMeetingRecording: how the Zoom, Teams and Meet in-meeting recorders
// end their recording, in this order:
//   1. RecordingSession::end: "recording-ended" at once for an error or a
//      disconnect; on the strand routing stops and `takeOut` stops the
//      platform's loops and work and hands over its devices;
//   2. on the caller's thread INFO "Ending <recorderName>", then
//      `closeDump` (the close UI dump: it reaches the core while the core
//      still records);
//   3. the core hears that the call ended;
//   4. the devices end on the strand (RecorderDevices::end); the caller
//      does not wait for them.
// Returns false, and nothing of this runs, when the recording had ended
// already.

#include <functional>
#include <string>

#include "plenum/core/meeting.h"
#include "plenum/frame/recorder_devices.h"

namespace plenum {

class RecordingSession;

struct MeetingRecordingEnd {
  // "ZoomMeetingRecorder", ...
  std::string recorderName;
  std::function<RecorderDevices()> takeOut;
  std::function<void()> closeDump;
};

bool endMeetingRecording(RecordingSession& session, RecordingStopReason reason, const MeetingRecordingEnd& end);

}  // namespace plenum
