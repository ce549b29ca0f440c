#pragma once
// startMeetingRecording: how the Zoom, Teams and Meet in-meeting recorders
// start their recording: the call setup is fetched (what fetching throws is
// rethrown before anything changed), INFO "Chat message: <message>" ("nil"
// without one), what the call setup asks for goes to `configure` on the
// strand, the router learns whether the recording is audio-only, the call
// setup goes to the core with `join` (RecordingSession::sendCallInit, which
// throws when it cannot), and the chat message, when there is one, is queued
// for the meeting's chat (sendComplianceMessage).

#include <functional>
#include <memory>
#include <string>

#include "plenum/accessibility/chat_sender.h"
#include "plenum/frame/recorder_environment.h"

namespace plenum {

class RecordingSession;

// What a recording's call setup asks of its capture.
struct CallSetupChoices {
  bool audioOnly = false;
  bool highResolution = false;
};

struct MeetingRecordingStart {
  std::function<void(const CallSetupChoices&)> configure;
  std::function<void()> join;
  // The chat sender's platform ("zoom", "teams", "google_meet") and the
  // meeting application's process, asked before every attempt.
  std::string chatPlatform;
  ChatSender::PidProvider chatPid;
};

void startMeetingRecording(const RecorderEnvironment& environment, const std::shared_ptr<RecordingSession>& session,
                           MeetingRecordingStart start);

}  // namespace plenum
