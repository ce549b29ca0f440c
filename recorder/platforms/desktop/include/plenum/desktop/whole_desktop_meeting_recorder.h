#pragma once
// WholeDesktopMeetingRecorder: records a meeting that has no window worth
// capturing (a desktop-audio recording, a huddle): the default microphone
// as the near stream and everything the computer plays (the default
// output's monitor) as the far stream, both through a RecordingSession to
// the core library. Instead of scraping it watches the output's silence once
// a second (OutputSilenceMonitor).
//
// Life: create() builds the session (the core's bot and controller start);
// start() fetches the call setup and hands it over; when the core
// joins, the join work on the recorder's strand ("whole-desktop-meeting-
// recorder") starts the core recording, the silence monitor, the microphone
// and the system-audio capturer (the tap when system-audio capture is
// allowed, else the loopback capturer), starts the media router and sends
// "recording-started". end() stops everything; a join that comes after it
// does nothing. The capture objects belong to the recorder; end() hands
// them to a teardown thread that owns them (a stuck device cannot block the
// caller for more than 10 s), and destruction of a recorder that was never
// ended ends it the same way.
//
// Thread-safe. The detector holds the recorder; core and capture callbacks
// hold it weakly.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plenum/capture/capture_protocols.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/desktop/output_silence_monitor.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_session.h"

namespace plenum {

class MicDeviceRecorder;

class WholeDesktopMeetingRecorder : public std::enable_shared_from_this<WholeDesktopMeetingRecorder> {
 public:
  struct Options {
    std::shared_ptr<Meeting> meeting;
    PlenumDesktopSdkConfig config;
    std::string uploadToken;
    std::vector<RealtimeEndpoint> realtimeEndpoints;
    std::function<void()> onDone;
    std::function<void()> onError;
  };

  // How long end() waits for the audio devices to close.
  static constexpr std::chrono::seconds kTeardownWait{10};

  // Throws DesktopSdkError when the core library cannot make the recording.
  static std::shared_ptr<WholeDesktopMeetingRecorder> create(const RecorderEnvironment& environment, Options options);
  ~WholeDesktopMeetingRecorder();
  WholeDesktopMeetingRecorder(const WholeDesktopMeetingRecorder&) = delete;
  WholeDesktopMeetingRecorder& operator=(const WholeDesktopMeetingRecorder&) = delete;

  // Builds the call setup (platform "whole-desktop") and hands it
  // to the core; throws what fetching the call setup throws.
  // `shouldUseCoreAudio`: system-audio capture is allowed (the tap).
  void start(bool shouldUseCoreAudio);
  void pause() { session_->pause(); }
  void resume() { session_->resume(); }
  void upload() { session_->upload(); }
  void end(RecordingStopReason reason);
  // After a failed start: the bridge ends, nothing is reported.
  void abandon() { session_->abandon(); }

  const std::shared_ptr<Meeting>& meeting() const { return session_->meeting(); }
  const std::shared_ptr<RecordingEndedLatch>& latch() const { return session_->latch(); }
  const RecordingSession& session() const { return *session_; }

 private:
  WholeDesktopMeetingRecorder(const RecorderEnvironment& environment, PlenumLogger logger);
  void join(bool shouldUseCoreAudio);

  const RecorderEnvironment environment_;
  const PlenumLogger logger_;
  std::shared_ptr<RecordingSession> session_;
  std::unique_ptr<OutputSilenceMonitor> silence_;
  // Made by the join work and taken out by end(), on the session's strand.
  std::shared_ptr<MicDeviceRecorder> microphone_;
  std::shared_ptr<MediaCapturer> systemAudio_;
};

}  // namespace plenum
