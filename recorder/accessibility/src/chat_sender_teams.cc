// The Microsoft Teams road of the chat sender: the rich-text composer found
// by its classes or identifier, the message typed with keys posted only
// while that composer has the focus (see ChatComposer), sent with
// Command-Return (Control-Return here) or the Send button of the composer's
// window, and the composer typed into checked.
#include "chat_composer.h"
#include "chat_sender_roads.h"
#include "platform/key_combination.h"

namespace plenum {

using namespace std::chrono_literals;
using S = UiElementSelector;
using Attempt = ChatSender::Attempt;

namespace {

S teamsChatInput() {
  return S::all({S::eq("AXRole", "AXTextArea"), S::any({S::inArray("AXDOMClassList", "ck-editor__editable_inline"),
                                                        S::contains("AXDOMIdentifier", "new-message-")})});
}
S chatButton() { return S::all({S::eq("AXRole", "AXButton"), S::eq("AXDOMIdentifier", "chat-button")}); }
S teamsSendButton() { return S::all({S::eq("AXRole", "AXButton"), S::contains("AXDescription", "Send")}); }

std::shared_ptr<AXUIWrapper> findOrOpenInput(ChatSender::Steps& steps, std::int32_t pid) {
  if (auto input = steps.findVisibleElement(pid, teamsChatInput())) return input;
  if (auto input = steps.restoreMinimizedWindow(pid, teamsChatInput(), 40,
                                                "ChatSender: Teams chat window is minimized - restoring it", false)) {
    return input;
  }
  auto buttons = steps.find(pid, chatButton(), 30, 1);
  if (buttons.empty()) {
    steps.logger.error("ChatSender: Could not find Teams 'chat-button' to open chat panel");
    return nullptr;
  }
  std::shared_ptr<AXUIWrapper> input;
  const auto opened = [&] { return (input = steps.findVisibleElement(pid, teamsChatInput())) != nullptr; };
  const auto clicked = steps.click(*buttons.front(), 8s, opened, 500ms);
  if (!clicked.went) return nullptr;
  if (clicked.seen) return input;
  steps.logger.error("ChatSender: Usable chat input did not appear after opening Teams chat panel");
  return nullptr;
}

}  // namespace

Attempt sendTeamsMessage(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                         const ChatSender::ShouldContinue& shouldContinue) {
  steps.logger.info("ChatSender: Sending message to Teams (PID: " + std::to_string(pid) + ")");
  steps.activate(pid);
  steps.pause(500ms);

  auto input = findOrOpenInput(steps, pid);
  if (!input) return Attempt::failed;
  if (!shouldContinue()) {
    steps.logger.info("ChatSender: Recording ended before typing - aborting Teams send");
    return Attempt::failed;
  }
  // Read before the input is focused or clicked: either would move the
  // caret of a user typing there.
  if (!steps.inputIsOursToReplace(*input, message)) return steps.stop(std::string(ChatSender::Steps::kUsersText));
  steps.focusInput(*input);
  steps.pause(100ms);
  platform::TypingTarget target;
  ChatComposer composer(steps, pid, message, input,
                        {.notEntered = "ChatSender: Teams chat input does not contain the message after typing - "
                                       "not entered",
                         .keyNotConfirmed = "ChatSender: Send not confirmed after Cmd+Return - trying Send button...",
                         .buttonNotConfirmed = {},
                         .failed = "ChatSender: \u274c Failed to confirm Teams message was sent"},
                        target);
  if (!composer.type()) return composer.notEntered();
  return composer.send({
      .pressKey = [&] { return steps.pressCommandKey(platform::keycode::returnKey, pid, target); },
      .findSendButton =
          [&]() -> ChatComposer::Wrapper {
            auto button = steps.findSendButton(*input, teamsSendButton(), 40, 5);
            if (!button) steps.logger.error("ChatSender: Could not find Teams Send button");
            return button;
          },
      .mayClickButton = [] { return true; },
  });
}

}  // namespace plenum
