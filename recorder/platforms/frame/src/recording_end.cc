#include "plenum/frame/recording_end.h"

#include "plenum/frame/recording_session.h"

namespace plenum {

bool endMeetingRecording(RecordingSession& session, RecordingStopReason reason, const MeetingRecordingEnd& end) {
  RecorderDevices devices;
  const auto before = session.end(
      reason, [&] { devices = end.takeOut(); },
      [&] {
        session.logger().info("Ending " + end.recorderName);
        if (end.closeDump) end.closeDump();
      });
  if (!before) return false;
  session.strand().post([devices = std::move(devices), router = session.router(), logger = session.logger()] {
    devices.end(*router, logger);
  });
  return true;
}

}  // namespace plenum
