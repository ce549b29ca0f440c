#pragma once
// ChatSender: posts one text message into the chat of a running meeting in
// Zoom, Microsoft Teams or Google Meet in a browser, as a user would: brings
// the application forward, opens the chat, picks the recipient, puts the
// text into the chat input, sends it and checks that the composer emptied.
//
// Safety of a send:
// - sends into one application are serialised;
// - text the user left in the chat input is never cleared, replaced or
//   logged: the send is refused instead, and the series ends; the input is
//   not clicked into before it is read holding no text of the user's;
// - a message goes in whole (a line break as the composer's own new line,
//   never as the Return that sends) and leaves whole, once; an attempt that
//   could not type all of it takes its part back out of the chat input, or,
//   where the input refuses that, the next attempt replaces it; so does the
//   next message with what an unconfirmed attempt left there, as long as it
//   is unchanged;
// - no character of a message acts as a key: every control character other
//   than the line break (U+0000-U+001F, U+007F, U+0080-U+009F) goes in as a
//   space, with a warning for each;
// - a message that is then empty or blank is refused before anything is
//   done to the application (no window raised, no click, no key), and never
//   retried;
// - keys are typed only while the chat input itself has the keyboard focus
//   (every window of a browser or chat client is one process), checked
//   before the select-all, each line and the send key;
// - the recording is checked to be still running before anything is written;
// - a send is verified by reading the input the message went into; an
//   attempt that fails after the message may have reached the meeting (or
//   whose input can no longer be read) is reported as unconfirmed and never
//   repeated;
// - the message arrives as written whatever keyboard layout and locks the
//   user has on (they are left as they are); keys the keyboard mapped for
//   typing are given back once the message is seen in the input, and at the
//   end of every attempt; where the keyboard has fewer such keys than the
//   message needs, it goes in in runs, each seen in the input before the
//   keys are given back for the next;
// - a desktop preference changed for a send is restored afterwards;
// - only buttons positively identified by their label are clicked, and a
//   Send button only inside the window of the input the message went into
//   (another window of the program has a Send button for another chat).
//
// Synchronous: waits through the toolkit's sleeper. Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AxToolkit;

// The desktop's "switch to a desktop with open windows of an application
// when it is activated" preference, where the desktop has one.
class SpaceSwitchingPreference {
 public:
  virtual ~SpaceSwitchingPreference() = default;
  // nullopt: the desktop has no such preference; the send then logs that
  // it does not apply and changes nothing.
  virtual std::optional<bool> read() const = 0;
  virtual bool write(bool enabled) = 0;
};

class ChatSender {
 public:
  // A series' result. `sent`, `timeout` and `cancelled` are the statuses
  // the host's "compliance-message-status" event knows; `unconfirmed` (the
  // message may have reached the meeting, so it is not repeated), `refused`
  // (an empty or blank message, one not UTF-8, or one the keyboard cannot
  // type, never attempted) and `stopped` (an attempt failed in a way every
  // further one would repeat) stay in the recorder and go out as the status
  // the host has for a message not seen sent, "timeout".
  enum class ChatSendResult { sent, timeout, cancelled, unconfirmed, refused, stopped };
  // The result's name ("unconfirmed", "refused" and "stopped" included), for
  // log lines.
  static std::string_view toString(ChatSendResult result);
  // The "status" of the "compliance-message-status" event.
  static std::string_view protocolStatus(ChatSendResult result);
  // Accepts exactly the host's three statuses.
  static std::optional<ChatSendResult> resultFromString(std::string_view text);

  // How a series ended: its result and, for one `refused` or `stopped`, why,
  // as a person reads it (empty otherwise).
  struct ChatSendOutcome {
    ChatSendResult result = ChatSendResult::timeout;
    std::string reason;
    bool operator==(const ChatSendOutcome&) const = default;
  };

  // One attempt's outcome. `unconfirmed`: the message may have reached the
  // meeting but its sending could not be verified. `stopped`: it failed in a
  // way every further attempt would repeat (the user's text in the chat
  // input, a modifier no key of the keyboard gives), having left the input
  // as it found it; the series ends at once, with the reason the road gave
  // (see Steps::stop).
  enum class Attempt { sent, failed, unconfirmed, stopped };

  using ShouldContinue = std::function<bool()>;
  using PidProvider = std::function<std::optional<std::int32_t>()>;

  explicit ChatSender(AxToolkit& toolkit, std::shared_ptr<SpaceSwitchingPreference> spaces = nullptr);
  ~ChatSender();

  // One attempt into the application `pid` of `platform` ("zoom", "teams",
  // "google_meet", "google-meet", "google_meet_chromium",
  // "google_meet_safari", in any letter case); `failed` at once for an empty
  // or blank message. A `stopped` attempt logs its reason.
  Attempt sendChatMessageAttempt(const std::string& message, std::string_view platform, std::int32_t pid,
                                 const ShouldContinue& shouldContinue = [] { return true; });
  // True when the attempt sent the message.
  bool sendChatMessage(const std::string& message, std::string_view platform, std::int32_t pid,
                       const ShouldContinue& shouldContinue = [] { return true; });
  // Attempts once a second with a freshly asked pid for up to 60 s, while
  // the recording runs; an unconfirmed or stopped attempt ends the series,
  // whose last log line tells the result and, for a stopped one, why. An
  // empty or blank message, one not UTF-8, or one with a character the
  // keyboard cannot type (where the road types it: its line breaks too, as
  // Shift+Return) is `refused` at once, without an attempt.
  ChatSendOutcome sendChatMessageWithRetry(const std::string& message, std::string_view platform,
                                          const PidProvider& pidProvider,
                                          const ShouldContinue& shouldContinue = [] { return true; });

  struct Steps;

 private:
  // The message as the road of `platform` takes it: line ends as new lines,
  // control characters as spaces (each one logged); a failure whose message
  // says why, logged in one line, when nothing but whitespace is left, when
  // it is not UTF-8, or when the road types it and the keyboard cannot type
  // all of it. Once per send call, before anything is done for it.
  base::Result<std::string> prepare(std::string_view message, std::string_view platform) const;
  // One attempt with a prepared message; `stopReason` gets the reason of a
  // `stopped` one.
  Attempt sendPrepared(const std::string& text, std::string_view platform, std::int32_t pid,
                       const ShouldContinue& shouldContinue, std::string& stopReason);

  AxToolkit& toolkit_;
  std::shared_ptr<SpaceSwitchingPreference> spaces_;
  PlenumLogger logger_;
  struct Applications;
  std::unique_ptr<Applications> applications_;
};

}  // namespace plenum
