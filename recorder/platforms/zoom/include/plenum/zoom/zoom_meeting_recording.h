#pragma once
// ZoomMeetingRecording: what the Zoom detector asks of the in-meeting
// recorder it makes for a recording, and the request it makes it from. The
// detector is handed a maker; a build without one refuses to record Zoom
// meetings with a clear error.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/frame/recording_ended_latch.h"
#include "plenum/zoom/zoom_top_level_scraper.h"

namespace plenum {

class ZoomMeetingRecording {
 public:
  virtual ~ZoomMeetingRecording() = default;
  // Throws DesktopSdkError when the recording cannot start.
  virtual void start(bool hasSystemAudioPermission) = 0;
  virtual void end(RecordingStopReason reason) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // After a failed start: ends at once and reports nothing.
  virtual void abandon() = 0;
  // The meeting's windows as the latest poll pass found them.
  virtual void updateMainWindows(const std::vector<ZoomWindow>& windows, bool force) = 0;
  virtual const std::shared_ptr<RecordingEndedLatch>& latch() const = 0;
};

struct ZoomRecordingRequest {
  std::shared_ptr<Meeting> meeting;
  PlenumDesktopSdkConfig config;
  std::vector<ZoomWindow> windows;
  std::string uploadToken;
  std::vector<RealtimeEndpoint> realtimeEndpoints;
  std::function<void()> onDone;
  std::function<void()> onError;
};

// Throws DesktopSdkError when the core library cannot make the recording.
using ZoomRecordingMaker = std::function<std::shared_ptr<ZoomMeetingRecording>(ZoomRecordingRequest)>;

}  // namespace plenum
