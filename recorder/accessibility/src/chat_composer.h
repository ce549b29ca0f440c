#pragma once
// ChatComposer: a meeting chat's input as the chat roads drive it (the Teams
// and Meet chats): the message goes in whole, leaves whole and once, and an
// attempt that fails before sending takes its text back out. Keys go only
// while the input itself holds the keyboard focus, checked before the
// select-all, before each line and before the send key: every window of a
// browser or of a chat client is one process, so the process having the
// focus proves nothing, and an input may read as focused in its own window
// while another window of its program has the keyboard: every key of the
// message goes only into the window its first key went into (a
// platform::TypingTarget). Within a line the keys go in short runs, the focus
// read before each, so a click into another field of the same window mid-line
// takes at most one run. Whether the message left is read from the input it
// went into; an input that cannot be read leaves it unconfirmed. The message
// holds visible text: the sender refuses an empty or blank one before any
// road runs. Internal to the chat sender; one per attempt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "chat_sender_steps.h"
#include "platform/key_combination.h"
#include "platform/synthetic_keyboard.h"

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

  // How the road sends what was entered.
  struct Sending {
    // Posts the send key through the message's target; true when it
    // reached the application.
    std::function<bool()> pressKey;
    // The Send button; null, having logged why, when there is none.
    std::function<Wrapper()> findSendButton;
    // False, having logged why, when the button must not be clicked now.
    std::function<bool()> mayClickButton;
  };

  // `target` is the message's: every key of the attempt goes through it,
  // the road's own (a shortcut before the input was found, the send key)
  // as the composer's, so that all of them reach the one window the first
  // of them went into.
  ChatComposer(ChatSender::Steps& steps, std::int32_t pid, const std::string& message, Wrapper input, Lines lines,
               platform::TypingTarget& target);
  // Gives back the keys the keyboard mapped for typing, whatever the outcome.
  ~ChatComposer();
  ChatComposer(const ChatComposer&) = delete;
  ChatComposer& operator=(const ChatComposer&) = delete;

  // Selects everything in the input and types the message over it, a line
  // break as Shift+Return (the composers' new line; Return sends). Types
  // only over an input seen holding nothing, or only text of ours wholly
  // selected (a retry over a leftover). Where the
  // keyboard runs out of keys to map for characters it lacks, the part
  // typed is seen in the input before those keys are given back for the
  // rest. True once the input holds the whole message (the typing keys are
  // then given back); otherwise logs why and takes back what was typed.
  bool type();
  // The same through accessibility: sets the input's value to the message;
  // true once the input is seen holding it.
  bool write();
  // The attempt's outcome once type() or write() failed: `stopped` where
  // every further attempt would fail the same way (a line break whose
  // Shift no key gives), else `failed`.
  ChatSender::Attempt notEntered();

  // Sends the entered message: the send key, and the Send button when the key
  // could not be posted (a locked modifier would change it) or the message
  // stayed (clicked only while the application is still in front, since a
  // click lands on whatever window is on top, and only while the input holds
  // just the message as it went in). A send key that changed the text
  // instead (a line break) has it taken back, `failed`, and the application's
  // Send button sends from then on; an input then holding anything more than
  // our text and that line break (the user typed meanwhile) is left as it
  // is, `stopped`: every further attempt would find the user's text there.
  // `sent` only when a key or
  // click went through and the input typed into was then read without the
  // message; `failed` (the text taken back) when nothing went through or
  // the input lost the focus before the send key; `unconfirmed` when
  // something went through but the message was not seen leaving (what the
  // input holds of ours is then the next attempt's to replace).
  ChatSender::Attempt send(const Sending& sending);

  // The road stops after typing, before anything was sent: takes the typed
  // text back; `failed`.
  ChatSender::Attempt abandon();

 private:
  bool typeKeys();
  // Selects the input's whole text with select-all, or through
  // accessibility where a locked modifier would change that key or the key
  // did not select it all; true once the input is seen holding nothing, or
  // only text of ours wholly selected. Sets selectedAll_.
  bool selectAll();
  bool selectThroughAccessibility();
  bool wholeTextOursAndSelected();
  // Whether the input's selection covers all its text.
  bool wholeTextSelected();
  // How many characters the input holds; -1 when that cannot be read.
  double characterCount();
  // Types message_[from, to), a line, in short runs, each while the input
  // holds the focus; where the keyboard runs out of keys for characters it
  // lacks, what was typed is seen in the input and the keys are given back
  // before the rest.
  bool typeLine(std::size_t from, std::size_t to);
  // The character of the message that ends at byte `end` went on a key the
  // keyboard had just mapped for it, which the window may read late: sees
  // it arrive after the message's text before it; where nothing or another
  // character came, takes that out and types the character again, a few
  // times. True once it arrived; otherwise logs why.
  bool seeNewKeyArrive(std::size_t end);
  // Presses BackSpace, each time the input has changed, until it holds
  // just `before` (as shown) again, a few times at most; false when the
  // input then holds something else or a key could not be posted.
  bool deleteBackTo(const std::string& before);
  // True when the input holds the keyboard focus; otherwise logs it.
  bool holdsFocus();
  // Waits for the input to hold the whole message and remembers what it
  // held then as ours; on failure logs and takes back.
  bool seeMessageEntered();
  // Whether the input is read without the message; messageGone() waits for
  // it.
  bool messageLeft();
  bool messageGone();
  // Whether the input holds just what it held right after the message went
  // in; nullopt when it cannot be read.
  std::optional<bool> holdsWhatWentIn();
  // The input changed after the send key without the message leaving:
  // where it holds our text with one line break added (Return seen with a
  // locked Shift), that is taken back and this application's Send button
  // sends from now on; where it holds anything else, that is the user's and
  // stays, logged: `failed` for the one, `stopped` for the other.
  ChatSender::Attempt sendKeyChangedText();
  ChatSender::Attempt unconfirmed();
  // The input still holds text of ours (what it held right after our text
  // went in, a part of the message, or an earlier attempt's leftover):
  // cleared through accessibility and seen empty, or kept as the leftover
  // for the next attempt to replace.
  void takeBack();
  // Takes `ours`, all the input holds, out with keys, while the input holds
  // the focus: select-all (or the selection set through accessibility),
  // seen covering just `ours`, then BackSpace; true once it is seen empty.
  bool deleteWithKeys(const std::string& ours);
  void releaseTypingKeys();

  ChatSender::Steps& steps_;
  std::int32_t pid_;
  const std::string& message_;
  Wrapper input_;
  Lines lines_;
  // What the input held right after our text went in; nullopt before
  // anything of ours reached it.
  std::optional<std::string> entered_;
  // The window the message's keys go to, the road's.
  platform::TypingTarget& target_;
  bool selectedAll_ = false;
  bool keysMayBeMapped_ = false;
  // Why typing failed in a way every attempt would repeat; empty when not.
  std::string stopReason_;
};

}  // namespace plenum
