#pragma once
// The platform roads of the chat sender. Internal to the chat sender. A
// road's message has its line ends as new lines ("\n") and no other control
// character.

#include <cstdint>
#include <string>

#include "chat_sender_steps.h"

namespace plenum {

using ChatRoad = ChatSender::Attempt (*)(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                                         const ChatSender::ShouldContinue& shouldContinue);

ChatSender::Attempt sendZoomMessage(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                                    const ChatSender::ShouldContinue& shouldContinue);
ChatSender::Attempt sendTeamsMessage(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                                     const ChatSender::ShouldContinue& shouldContinue);
ChatSender::Attempt sendGoogleMeetMessage(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                                          const ChatSender::ShouldContinue& shouldContinue);

}  // namespace plenum
