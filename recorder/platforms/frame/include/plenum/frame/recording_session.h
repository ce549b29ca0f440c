#pragma once
// RecordingSession: the core-library side of one in-meeting recording,
// shared by every platform's recorder: the KestrelBridge (created with the
// session, which launches the core's bot and controller), the meeting's
// KestrelMeetingRecorder, the MediaRouter that capture delivers to, the
// recording's RecordingEndedLatch, and the recorder's strand (by custom
// "<platform>-meeting-recorder") on which its state lives.
//
// States, changed on the strand only:
//   created       → callInitSent  sendCallInit() handed the call setup over
//   callInitSent  → joined        the core asked to join: the platform's join
//                                 work ran on the strand, then
//                                 "recording-started" went out
//   any           → ended         end() or abandon(); final
// A join that arrives after end() finds the state ended and does nothing, so
// no capture, loop or "recording-started" follows a stop.
//
// The bridge's reports become events on the meeting: "upload-progress"
// {"progress": n}, "error" (the core's dictionary; then `onError`), any
// trigger event as given, and done: `onDone`, then "recording-ended" through
// the latch (which end() with reason error or disconnect has used already).
//
// The core library's chat requests go to the environment's chat sender.
// While the session lives, its bridge is the diagnostic event log's
// uploader (installed at creation, removed at destruction unless a later
// session installed its own).
//
// The caller keeps the session for the recording's life and drops it when
// the detector releases the recorder; dropping it ends the bridge. Core
// callbacks hold the session weakly. Thread-safe.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/media_router.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_ended_latch.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class RecordingSession : public std::enable_shared_from_this<RecordingSession> {
 public:
  enum class State { created, callInitSent, joined, ended };

  struct Options {
    std::shared_ptr<Meeting> meeting;
    PlenumDesktopSdkConfig config;
    std::string uploadToken;
    std::vector<RealtimeEndpoint> realtimeEndpoints;
    // The platform named in the call setup ("zoom",
    // "microsoft_teams", "whole-desktop").
    std::string callSpecPlatform;
    // The meeting application's process, when there is one.
    std::optional<std::int32_t> pid;
    // The recorder's strand, e.g. "whole-desktop-meeting-recorder".
    std::string queueName;
    // The recorder's own logger.
    PlenumLogger logger;
    // Core reports, on core-library threads: done (before "recording-ended")
    // and error (after the "error" event).
    std::function<void()> onDone;
    std::function<void()> onError;
  };

  // Throws DesktopSdkError when the core library cannot make the recording.
  static std::shared_ptr<RecordingSession> create(const RecorderEnvironment& environment, Options options);
  ~RecordingSession();
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  // The recording's call setup, fetched with the upload token;
  // throws what the fetch throws (DesktopSdkError).
  nlohmann::json buildCallSpec() const;
  // The call setup asks for video (mixed video or video frames on an
  // endpoint); logged.
  bool callSpecUsesVideo(const nlohmann::json& callSpec) const;
  // Installs `join` and hands the call setup (pretty-printed JSON) to the
  // core. `join` runs on the strand when the core joins, unless the
  // recording has ended; it sets up capture and starts the router. A
  // call setup that is no valid JSON text is logged ("Failed to send
  // call init, json was invalid!"), nothing is installed and DesktopSdkError
  // is thrown: a start that can never capture fails instead of succeeding.
  void sendCallInit(const nlohmann::json& callSpec, std::function<void()> join);

  // Ends the recording, on the caller's thread: sends
  // "recording-ended" at once for the reasons error and disconnect, clears
  // the join, and on the strand marks the recording ended, stops the router
  // and runs `onStrand` (where the platform takes out what its join set up);
  // then runs `beforeCoreEnd` on the caller's thread (work that must reach
  // the core while it still records, such as a close dump) and tells the
  // core the call ended, whether or not it had joined. Returns the state
  // before, or nullopt when it had ended already (nothing runs then).
  std::optional<State> end(RecordingStopReason reason, const std::function<void()>& onStrand = {},
                           const std::function<void()>& beforeCoreEnd = {});
  // A start that failed: the bridge ends at once and nothing is reported.
  void abandon();

  // "Uploading recording <id>", then the core's upload with the upload token.
  void upload();
  void pause() { recorder_->pause(); }
  void resume() { recorder_->resume(); }

  State state() const;
  const std::shared_ptr<Meeting>& meeting() const { return options_.meeting; }
  const std::shared_ptr<RecordingEndedLatch>& latch() const { return latch_; }
  const std::shared_ptr<MediaRouter>& router() const { return router_; }
  KestrelMeetingRecorder& recorder() const { return *recorder_; }
  KestrelBridge& bridge() const { return *bridge_; }
  // For work that may outlive the recording (it then does nothing).
  std::weak_ptr<KestrelBridge> weakBridge() const { return bridge_; }
  const DetectorStrand& strand() const { return strand_; }
  const PlenumLogger& logger() const { return options_.logger; }

 private:
  RecordingSession(const RecorderEnvironment& environment, Options options);
  void runJoin();

  const RecorderEnvironment environment_;
  const Options options_;
  const DetectorStrand strand_;
  const std::shared_ptr<RecordingEndedLatch> latch_;
  std::shared_ptr<KestrelBridge> bridge_;
  std::shared_ptr<KestrelMeetingRecorder> recorder_;
  std::shared_ptr<MediaRouter> router_;
  // On the strand only.
  State state_ = State::created;
  std::function<void()> join_;
};

}  // namespace plenum
