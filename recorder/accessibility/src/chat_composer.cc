#include "chat_composer.h"

#include <string_view>

#include "base/text.h"

namespace plenum {

using namespace std::chrono_literals;
using Attempt = ChatSender::Attempt;

ChatComposer::ChatComposer(ChatSender::Steps& steps, std::int32_t pid, const std::string& message, Wrapper input,
                           Lines lines)
    : steps_(steps), pid_(pid), message_(message), input_(std::move(input)), lines_(std::move(lines)) {}

bool ChatComposer::typeKeys() {
  if (!steps_.pressCommandKey(platform::keycode::a, pid_)) return false;
  steps_.pause(50ms);
  std::string_view rest = message_;
  for (bool first = true;; first = false) {
    if (!first && !steps_.pressKey(platform::keycode::returnKey, platform::modifier::shift, pid_)) return false;
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && !steps_.typeText(std::string(line), pid_)) return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

bool ChatComposer::type() {
  if (typeKeys() && steps_.waitForValueContaining(*input_, message_)) {
    steps_.leftover.clear();
    return true;
  }
  steps_.logger.error(lines_.notEntered);
  takeBack();
  return false;
}

Attempt ChatComposer::send(const Sending& sending) {
  bool wentThrough = false;
  if (sending.pressKey()) {
    wentThrough = true;
    if (sending.waitForMessageGone()) return Attempt::sent;
    steps_.logger.warn(lines_.keyNotConfirmed);
  }
  if (auto button = sending.findSendButton()) {
    if (!sending.mayClickButton()) return wentThrough ? Attempt::unconfirmed : abandon();
    if (steps_.clickElement(*button)) {
      wentThrough = true;
      if (sending.waitForMessageGone()) return Attempt::sent;
      if (!lines_.buttonNotConfirmed.empty()) steps_.logger.warn(lines_.buttonNotConfirmed);
    }
  }
  steps_.logger.error(lines_.failed);
  return wentThrough ? Attempt::unconfirmed : abandon();
}

Attempt ChatComposer::abandon() {
  takeBack();
  return Attempt::failed;
}

void ChatComposer::takeBack() {
  auto value = steps_.readText(*input_, "AXValue");
  if (!value || base::text::trim(*value).empty()) {
    steps_.leftover.clear();
    return;
  }
  // Only text of ours: whatever else the input holds is the user's.
  bool ours = message_.starts_with(*value) || *value == steps_.leftover;
  if (!ours) return;
  auto status = input_->element().setAttribute("AXValue", platform::AXValue(std::string()));
  auto after = steps_.readText(*input_, "AXValue");
  if (status.ok() && after && base::text::trim(*after).empty()) {
    steps_.leftover.clear();
    steps_.logger.info("ChatSender: Took our unsent text back out of the chat input");
    return;
  }
  // What the input holds now is still ours only when it is unchanged.
  if (after && *after == *value) {
    steps_.leftover = *value;
    steps_.logger.warn(
        "ChatSender: Could not take our unsent text back out of the chat input - the next attempt replaces it");
  } else {
    steps_.leftover.clear();
    steps_.logger.warn("ChatSender: Could not take our unsent text back out of the chat input");
  }
}

}  // namespace plenum
