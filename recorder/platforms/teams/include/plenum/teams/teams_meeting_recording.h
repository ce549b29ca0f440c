#pragma once
// TeamsMeetingRecording: what the Teams detectors (the app's and the web
// client's) ask of the in-meeting recorder they make for a recording, and
// the request they make it from. A detector is handed a maker; a build
// without one refuses to record Teams meetings with a clear error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/frame/recording_ended_latch.h"

namespace plenum {

class AXUIWrapper;
class DesktopMediaPickerObserver;

class TeamsMeetingRecording {
 public:
  virtual ~TeamsMeetingRecording() = default;
  // Throws DesktopSdkError when the recording cannot start.
  virtual void start(bool hasSystemAudioPermission) = 0;
  virtual void end(RecordingStopReason reason) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // After a failed start: ends at once and reports nothing.
  virtual void abandon() = 0;
  // The meeting's windows as the latest poll pass found them (any thread).
  virtual void updateMainWindows(std::vector<std::shared_ptr<AXUIWrapper>> windows, bool force) = 0;
  virtual const std::shared_ptr<RecordingEndedLatch>& latch() const = 0;
};

struct TeamsRecordingRequest {
  std::shared_ptr<Meeting> meeting;
  PlenumDesktopSdkConfig config;
  std::vector<std::shared_ptr<AXUIWrapper>> windows;
  std::string uploadToken;
  std::vector<RealtimeEndpoint> realtimeEndpoints;
  std::optional<std::filesystem::path> micOnDumpPath;
  // The meeting application's process (the browser's for the web client).
  std::optional<std::int32_t> targetPid;
  // "Microsoft Teams", or the browser's title.
  std::string processName;
  // The browser's screen-share picker while it runs; null for the app.
  std::shared_ptr<DesktopMediaPickerObserver> mediaPicker;
  // Callable from any thread, each at most once.
  std::function<void()> onDone;
  std::function<void()> onError;
};

// Throws DesktopSdkError when the core library cannot make the recording.
using TeamsRecordingMaker = std::function<std::shared_ptr<TeamsMeetingRecording>(TeamsRecordingRequest)>;

}  // namespace plenum
