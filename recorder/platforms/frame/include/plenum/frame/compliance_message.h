#pragma once
// ComplianceMessage: posts the call setup's chat message into the meeting
// once the in-meeting recorder has joined, through the chat sender's
// retrying road (an attempt a second for up to 60 s, each with the process
// id asked afresh), and reports the outcome to the host as
// "compliance-message-status" {"status": "sent" | "timeout" | "cancelled"},
// after a log line by result (a message that may have gone out but was not
// seen sent, one refused before any attempt and one whose attempt stopped
// the retries are logged as such, never repeated, and reported "timeout"):
//   sent         INFO "CHAT: ✅ Message sent successfully via UI automation"
//   timeout      WARN "CHAT: ⚠️ Failed to send message within 60s"
//   cancelled    INFO "CHAT: Message send cancelled (recording ended before send)"
//   unconfirmed  WARN "CHAT: ⚠️ Message may have reached the meeting but its sending was not confirmed"
//   refused      WARN "CHAT: ⚠️ The message was refused, nothing was done: <why>"
//   stopped      WARN "CHAT: ⚠️ The message was not sent, and another attempt would fail the same way: <why>"
//
// The send runs on the environment's chat queue (it blocks that queue for
// up to about a minute) and holds the recording session weakly: it goes on
// while the session lives and its recording has not ended (no end() and no
// "recording-ended"), and once the session is gone it neither logs nor reports. Without a chat sender the
// outcome is "cancelled" at once, logged and reported the same way.

#include <memory>
#include <string>

#include "plenum/accessibility/chat_sender.h"
#include "plenum/frame/recorder_environment.h"

namespace plenum {

class RecordingSession;

struct ComplianceMessage {
  std::string message;
  // The chat sender's platform: "zoom", "teams", "google_meet".
  std::string platform;
  // The meeting application's process; asked before every attempt, while
  // the session lives.
  ChatSender::PidProvider pid;
};

// Queues the send; returns at once.
void sendComplianceMessage(const RecorderEnvironment& environment, std::weak_ptr<RecordingSession> session,
                           ComplianceMessage message);

}  // namespace plenum
