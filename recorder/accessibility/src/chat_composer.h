#pragma once
// ChatComposer: a meeting chat's input that takes the message as typed keys
// (the Teams and Meet chats), as the chat roads drive it: the message goes in
// whole, leaves whole and once, and an attempt that fails before sending
// takes its text back out. Internal to the chat sender; one per attempt.

#include <cstdint>
#include <functional>
#include <string>

#include "chat_sender_steps.h"
#include "platform/key_combination.h"

namespace plenum {

class ChatComposer {
 public:
  using Wrapper = ChatSender::Steps::Wrapper;

  // The lines the road logs for the composer's outcomes.
  struct Lines {
    std::string notEntered;          // error: the input lacks the message after typing
    std::string keyNotConfirmed;     // warning: the message stayed after the send key
    std::string buttonNotConfirmed;  // warning, or empty: it stayed after the Send button
    std::string failed;              // error: the message was not seen sent
  };

  // How the road sends what was typed.
  struct Sending {
    // Posts the send key; true when it reached the application.
    std::function<bool()> pressKey;
    // Waits until the composer no longer holds the message; true when seen.
    std::function<bool()> waitForMessageGone;
    // The Send button; null, having logged why, when there is none.
    std::function<Wrapper()> findSendButton;
    // False, having logged why, when the button must not be clicked now.
    std::function<bool()> mayClickButton;
  };

  ChatComposer(ChatSender::Steps& steps, std::int32_t pid, const std::string& message, Wrapper input, Lines lines);

  // Selects everything in the input and types the message over it, a line
  // break as Shift+Return (the composers' new line; Return sends). True once
  // the input holds the whole message; otherwise logs why and takes back
  // what was typed.
  bool type();

  // Sends the typed message: the send key, and the Send button when the key
  // could not be posted or the message stayed. `sent` only when a key or
  // click went through and the message then left the composer; `failed`
  // (the typed text taken back) when nothing went through; `unconfirmed`
  // when something went through but the message was not seen leaving.
  ChatSender::Attempt send(const Sending& sending);

  // The road stops after typing, before anything was sent: takes the typed
  // text back; `failed`.
  ChatSender::Attempt abandon();

 private:
  // The input still holds text of ours (a part of the message, or an earlier
  // attempt's leftover): cleared through accessibility and seen empty, or
  // kept as the leftover for the next attempt to replace.
  void takeBack();
  bool typeKeys();

  ChatSender::Steps& steps_;
  std::int32_t pid_;
  const std::string& message_;
  Wrapper input_;
  Lines lines_;
};

}  // namespace plenum
