#include "plenum/frame/compliance_message.h"

#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/recording_session.h"

namespace plenum {
namespace {

void report(RecordingSession& session, EventSink* events, const ChatSender::ChatSendOutcome& outcome) {
  const PlenumLogger& logger = session.logger();
  const ChatSender::ChatSendResult result = outcome.result;
  switch (result) {
    case ChatSender::ChatSendResult::sent:
      logger.info("CHAT: ✅ Message sent successfully via UI automation");
      break;
    case ChatSender::ChatSendResult::timeout:
      logger.warn("CHAT: ⚠️ Failed to send message within 60s");
      break;
    case ChatSender::ChatSendResult::cancelled:
      logger.info("CHAT: Message send cancelled (recording ended before send)");
      break;
    case ChatSender::ChatSendResult::unconfirmed:
      logger.warn("CHAT: ⚠️ Message may have reached the meeting but its sending was not confirmed");
      break;
    case ChatSender::ChatSendResult::refused:
      logger.warn("CHAT: ⚠️ The message was refused, nothing was done: " + outcome.reason);
      break;
    case ChatSender::ChatSendResult::stopped:
      logger.warn("CHAT: ⚠️ The message was not sent, and another attempt would fail the same way: " +
                  outcome.reason);
      break;
  }
  if (events) {
    events->sendEvent(PlenumSdkEvent("compliance-message-status", *session.meeting(),
                                     {{"status", std::string(ChatSender::protocolStatus(result))}}));
  }
}

}  // namespace

void sendComplianceMessage(const RecorderEnvironment& environment, std::weak_ptr<RecordingSession> session,
                           ComplianceMessage message) {
  base::Executor* queue = environment.chatQueue ? environment.chatQueue.get() : environment.timers;
  std::shared_ptr<ChatSender> chat = environment.chat;
  EventSink* events = environment.events;
  auto send = [chat, events, session, message = std::move(message)] {
    ChatSender::ChatSendOutcome outcome{ChatSender::ChatSendResult::cancelled, {}};
    if (chat) {
      auto recording = [session] {
        auto s = session.lock();
        return s && s->state() != RecordingSession::State::ended && !s->latch()->sent();
      };
      auto pid = [session, provider = message.pid]() -> std::optional<std::int32_t> {
        if (session.expired() || !provider) return std::nullopt;
        return provider();
      };
      outcome = chat->sendChatMessageWithRetry(message.message, message.platform, pid, recording);
    }
    if (auto s = session.lock()) report(*s, events, outcome);
  };
  if (queue) {
    queue->async(std::move(send));
  } else {
    send();
  }
}

}  // namespace plenum
