#include "plenum/core/bridge_chat.h"

#include "plenum/accessibility/chat_sender.h"

namespace plenum {

ChatSendFunction bridgeChatThrough(std::shared_ptr<ChatSender> sender) {
  if (!sender) return {};
  return [sender = std::move(sender)](const std::string& message, const std::string& platform, std::int32_t pid) {
    return sender->sendChatMessage(message, platform, pid);
  };
}

}  // namespace plenum
