#pragma once
// The core-library bridge's chat road: the messages the core library asks
// to post (and the join message) go to the chat sender as one attempt each,
// on the bridge's calling thread.

#include <memory>

#include "plenum/core/kestrel_bridge.h"

namespace plenum {

class ChatSender;

// Sends through `sender`; without a sender every message fails.
ChatSendFunction bridgeChatThrough(std::shared_ptr<ChatSender> sender);

}  // namespace plenum
