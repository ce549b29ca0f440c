#pragma once
// The operations the three chat roads share: waits, searches, clicks, keys
// and fresh reads. Internal to the chat sender.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/ax_value.h"
#include "platform/synthetic_keyboard.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chat_sender.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

struct ChatSender::Steps {
  using Wrapper = std::shared_ptr<AXUIWrapper>;
  using Wrappers = std::vector<Wrapper>;
  using Duration = base::Duration;

  // The keyboard's failure for a chord that a locked modifier would change.
  static constexpr std::string_view kLockedModifier = "keyboard.lockedModifier";
  // A chord the keyboard refused to post because it would arrive changed
  // (a locked modifier) or no key of the layout gives it: nothing went out,
  // and the same effect may be had through accessibility.
  static bool chordNotPressable(const base::Error& error) {
    return error.code == kLockedModifier || error.code == kUnknownKey;
  }
  // The keyboard's failure for a key or modifier no key of the layout gives
  // (or a character no key can type).
  static constexpr std::string_view kUnknownKey = "keyboard.unknownKey";
  // The keyboard's answer for a chord asked for at its US place that is
  // the very key of its character: nothing new to press.
  static constexpr std::string_view kSameKey = "keyboard.sameKey";
  // A line break of a message typed as keys: the composers' new line
  // (Return sends).
  static constexpr platform::KeyCombination kLineBreak{platform::keycode::returnKey, platform::modifier::shift};
  // The reason of an attempt stopped as the message's line breaks cannot
  // be pressed (`error`, the keyboard's failure for kLineBreak).
  static std::string lineBreaksUnpressable(const base::Error& error) {
    return "Its line breaks (" + platform::displayText(kLineBreak) + ") cannot be pressed: " + error.message;
  }
  // The reason of an attempt stopped as the chat input holds text of the
  // user's.
  static constexpr std::string_view kUsersText = "The chat input holds text of the user's";

  Steps(AxToolkit& toolkit, const PlenumLogger& logger, SpaceSwitchingPreference* spaces, std::string& leftover,
        bool& sendKeyChangesText)
      : toolkit(toolkit),
        logger(logger),
        spaces(spaces),
        leftover(leftover),
        sendKeyChangesText(sendKeyChangesText) {}

  AxToolkit& toolkit;
  const PlenumLogger& logger;
  SpaceSwitchingPreference* spaces;
  // The part of a message of ours this application's chat input was left
  // holding by an earlier attempt (empty when none): ours to replace.
  std::string& leftover;
  // Set once this application's send key put text into its chat input (a
  // line break: Return seen with a locked Shift) instead of sending: its
  // Send button sends from then on.
  bool& sendKeyChangesText;
  // Why the attempt was stopped (see stop()); empty until it is.
  std::string stopReason;

  // --- Reads (always fresh from the application).
  std::optional<platform::AXValue> read(AXUIWrapper& element, std::string_view attribute);
  std::optional<std::string> readText(AXUIWrapper& element, std::string_view attribute);
  std::optional<bool> readBool(AXUIWrapper& element, std::string_view attribute);
  // An element-valued attribute (AXWindow, AXMenuBar ...) as a new wrapper;
  // null when it is absent or not an element.
  Wrapper readElement(AXUIWrapper& element, std::string_view attribute);
  // A tab's selection: AXSelected true, or AXValue true or 1.
  bool isSelected(AXUIWrapper& element);
  // A tab that tells its selection in its description ("Everyone, selected").
  bool describedSelected(AXUIWrapper& element);
  // An input read holding nothing but whitespace.
  bool holdsNoText(AXUIWrapper& element);

  // --- Waits: true as soon as the test holds, false at the limit.
  bool waitFor(Duration limit, Duration step, const std::function<bool()>& test);
  bool waitForNonEmptyValue(AXUIWrapper& element);
  bool waitForValueContaining(AXUIWrapper& element, const std::string& text);
  bool waitForTextArea(int pid);
  bool waitUntil(const std::function<bool()>& test);
  Wrappers pollForElements(int pid, const UiElementSelector& selector, int depth, std::size_t limit, Duration timeout);
  Wrappers pollForElementsUnderRoot(const Wrapper& root, const UiElementSelector& selector);

  // --- Searches.
  Wrappers find(int pid, const UiElementSelector& selector, int depth, std::optional<std::size_t> limit);
  Wrappers findUnder(const Wrapper& root, const UiElementSelector& selector, int depth,
                     std::optional<std::size_t> limit);
  // The first element found whose window is there and not minimized.
  Wrapper firstVisible(const Wrappers& candidates);
  Wrapper findVisibleElement(int pid, const UiElementSelector& selector);
  Wrapper findVisibleElementPolling(int pid, const UiElementSelector& selector);
  Wrapper findInputInContainer(Wrapper& holder, const Wrapper& root, const UiElementSelector& container,
                               const UiElementSelector& input);
  // The first element matching `button` inside the window of `input` (read
  // afresh), where the message went in: another window of the program (a
  // chat popped out, the program's own chat) has a Send button of its own.
  // Null when there is none, or, logged, when the input has no window.
  Wrapper findSendButton(AXUIWrapper& input, const UiElementSelector& button, int depth, std::size_t limit);
  // The first minimized window among the results' windows, restored; then
  // polls for a visible input for 3 s.
  Wrapper restoreMinimizedWindow(int pid, const UiElementSelector& input, int depth, const char* line,
                                 bool polling);

  // --- Actions.
  // `attempt` up to three times, `pause` apart, until it succeeds.
  bool retry(const std::function<bool()>& attempt, Duration pause);
  // How a click went.
  struct Click {
    // Pressed, with the pointer or through the element's accessibility
    // action.
    bool went = false;
    // Its outcome seen within its bound.
    bool seen = false;
  };
  // A click on the element: with the pointer where its own window is on
  // top at the click point (a window above it, even of the same program,
  // would take the click: its floating controls, another window) and the
  // element is known to be what the window shows there (one a scrolling
  // panel clips is scrolled into view first; where what is shown cannot be
  // told, nothing is scrolled), else through its accessibility action
  // (AXPress); the log says which way it went. Not at all, logged with why,
  // when neither went. Once it went, waits up to `bound` for `outcome` (the
  // input focused, the tab selected, the panel open, the message gone), and
  // only then does the pointer go back, and only where the user has not
  // moved it meanwhile: a browser may read the release late, where the
  // pointer is by then.
  // `outcome` is read every `step`.
  Click click(AXUIWrapper& element, Duration bound, const std::function<bool()>& outcome,
              Duration step = std::chrono::milliseconds(100));
  // Puts the keyboard focus into a chat input whose text was read as ours:
  // clicked where its window is not the active one or it does not hold the
  // focus (the click makes its window the one the keys go to), the click's
  // outcome the input focused in the active window; through accessibility
  // where the click did not focus it.
  void focusInput(AXUIWrapper& input);
  // Keys of one message, into the window of `pid` that `target` holds
  // (filled by the first keys given it: see platform::TypingTarget), and
  // only while that window has the keyboard focus. Every key of a message
  // goes through its one target, the road's own (a shortcut, the send key)
  // as the typed ones: another window of the same program (a browser's)
  // gets none of them.
  bool pressCommandKey(std::uint16_t keyCode, int pid, platform::TypingTarget& target);
  bool pressKey(std::uint16_t keyCode, std::uint32_t modifiers, int pid, platform::TypingTarget& target);
  // Posts the chord as pressKey does, logging why when it cannot. A chord
  // that a locked modifier (Shift Lock) would turn into another is not
  // posted and fails with "keyboard.lockedModifier".
  base::Status postKey(std::uint16_t keyCode, std::uint32_t modifiers, int pid, platform::TypingTarget& target);
  // A shortcut whose effect the caller looks for next, into the window of
  // `pid` that `target` holds, its letter on the key `key` names (by its
  // character, or at its place on the US layout: see platform::ChordKey).
  // False when it was not posted: logged as pressKey does, or, at the US
  // place where that is the very key of its character, told as not
  // pressed again.
  bool pressShortcut(platform::KeyCombination chord, int pid, platform::TypingTarget& target,
                     platform::ChordKey key);
  // Types `text` into the window of `pid` that `target` holds, as above;
  // how far it got (short of all of it after a character on a key just
  // mapped, or where the keyboard ran out of keys for characters it lacks:
  // see platform::SyntheticKeyboard), or nullopt, logged, when typing
  // failed.
  std::optional<platform::TypedText> typeText(const std::string& text, int pid, platform::TypingTarget& target);
  // Gives back the keys the keyboard mapped for characters it lacks.
  void releaseTypingKeys();
  void activate(int pid);
  // A pointer click lands on whatever window is on top at its point: true
  // while the application `pid` is in front; otherwise (or when that cannot
  // be told) logs that its Send button is not clicked.
  bool mayClickSendButton(int pid);
  void pause(Duration duration);
  void raise(AXUIWrapper& window);

  // True when the input holds nothing, only `message` or the leftover (all
  // ours), so that it may be replaced; otherwise logs that the send is
  // refused. Read before anything is done to the input (a click into it
  // moves the user's caret).
  bool inputIsOursToReplace(AXUIWrapper& input, const std::string& message);

  // Ends the attempt as one that every further attempt would repeat (the
  // user's text in the chat input, a modifier no key of the keyboard
  // gives): `stopped`, with `reason` (a sentence, logged with the series'
  // end). The caller has logged what it saw and left the input as it found
  // it (what it typed taken back).
  ChatSender::Attempt stop(std::string reason);
};

}  // namespace plenum
