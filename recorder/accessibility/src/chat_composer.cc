#include "chat_composer.h"

#include <string_view>
#include <vector>

#include "base/text.h"

namespace plenum {

using namespace std::chrono_literals;
using Attempt = ChatSender::Attempt;

namespace {
bool blank(std::string_view text) { return base::text::trim(text).empty(); }

// Keys go in runs of at most this many characters, the input's focus read
// before each: the keyboard follows windows, not the fields inside one, so
// where the user clicks into another field of the same window (a browser's
// address bar, the page's search) at most one run lands there.
constexpr std::size_t kRunCharacters = 24;

// How many times a character on a key just mapped is typed before the
// window is given up on, and how many keys may take out what came instead.
constexpr int kNewKeyTries = 5;
constexpr int kNewKeyDeletes = 4;

// How long a Send button's click may take to empty the input.
constexpr auto kSendLimit = std::chrono::seconds(3);

// `text` as shown, without the line breaks a rich input shows at its end.
std::string withoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Whether `shown` is `ours` with one line break added anywhere, where a
// Chromium text area may show one more at the end (its empty last line,
// after a text that ends in a line break).
bool oursWithALineBreak(std::string_view ours, std::string_view shown) {
  const std::string typed = base::text::plainSpaces(ours);
  const std::string plain = base::text::plainSpaces(shown);
  std::vector<std::string> texts{plain};
  if (plain.ends_with("\n\n")) texts.push_back(plain.substr(0, plain.size() - 1));
  for (const std::string& text : texts) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      if (text.substr(0, at) + text.substr(at + 1) == typed) return true;
    }
  }
  return false;
}

// The start of the UTF-8 character that ends at `end` in `text`.
std::size_t lastCharacterStart(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
  return start;
}
}  // namespace

ChatComposer::ChatComposer(ChatSender::Steps& steps, std::int32_t pid, const std::string& message, Wrapper input,
                           Lines lines, platform::TypingTarget& target)
    : steps_(steps),
      pid_(pid),
      message_(message),
      input_(std::move(input)),
      lines_(std::move(lines)),
      target_(target) {}

ChatComposer::~ChatComposer() { releaseTypingKeys(); }

void ChatComposer::releaseTypingKeys() {
  if (!keysMayBeMapped_) return;
  keysMayBeMapped_ = false;
  steps_.releaseTypingKeys();
}

bool ChatComposer::holdsFocus() {
  if (steps_.readBool(*input_, "AXFocused") == true) return true;
  steps_.logger.error(
      "ChatSender: The chat input does not have the keyboard focus - stopping before a key reaches another window");
  return false;
}

double ChatComposer::characterCount() {
  auto count = steps_.read(*input_, "AXNumberOfCharacters");
  return count ? count->number().value_or(-1) : -1;
}

bool ChatComposer::wholeTextSelected() {
  auto range = steps_.read(*input_, "AXSelectedTextRange");
  const auto* selected = range ? range->get<platform::AXRange>() : nullptr;
  if (!selected || selected->location != 0) return false;
  const auto length = static_cast<double>(selected->length);
  const double characters = characterCount();
  if (length == characters) return true;
  // Chromium shows a text area whose text ends in a line break, or that
  // a deletion emptied, with one more line break, the empty last line's,
  // which no selection reaches.
  auto value = steps_.readText(*input_, "AXValue");
  return length == characters - 1 && value && (*value == "\n" || value->ends_with("\n\n"));
}

bool ChatComposer::wholeTextOursAndSelected() {
  auto value = steps_.readText(*input_, "AXValue");
  if (!value) return false;
  if (value->empty()) return true;
  const bool ours = blank(*value) || base::text::sameAsShown(message_, *value) ||
                    (!steps_.leftover.empty() && base::text::sameAsShown(steps_.leftover, *value));
  return ours && wholeTextSelected();
}

bool ChatComposer::selectThroughAccessibility() {
  const double characters = characterCount();
  return characters >= 0 && input_->setAttribute("AXSelectedTextRange",
                                                 platform::AXValue(platform::AXRange{
                                                     0, static_cast<std::int64_t>(characters)}));
}

bool ChatComposer::selectAll() {
  // The window that holds the input now takes every key of the message,
  // where no key of the road's own (a shortcut) fixed it before.
  auto pressed = steps_.postKey(platform::keycode::a, platform::modifier::command, pid_, target_);
  if (!pressed.ok() && !ChatSender::Steps::chordNotPressable(pressed.error())) return false;
  steps_.pause(50ms);
  const auto selected = [&] { return steps_.waitFor(2s, 100ms, [&] { return wholeTextOursAndSelected(); }); };
  // Select-all may arrive as another shortcut (a locked modifier changes
  // it) or have no keys on this keyboard: the selection is then set
  // through accessibility. Typed over anything less than the whole text,
  // the message would go into the middle of what is left there.
  if (!(pressed.ok() && selected()) && !(selectThroughAccessibility() && selected())) {
    steps_.logger.error(
        "ChatSender: The chat input's text is not ours or not wholly selected after select-all - not typing over it");
    return false;
  }
  // From here on the input's whole text is ours: ours to replace, or
  // ours that replaced it.
  selectedAll_ = true;
  return true;
}

bool ChatComposer::typeKeys() {
  if (!holdsFocus() || !selectAll()) return false;
  for (std::size_t at = 0;;) {
    if (!holdsFocus()) return false;
    if (at > 0) {
      const auto lineBreak = ChatSender::Steps::kLineBreak;
      auto pressed = steps_.postKey(lineBreak.keyCode, lineBreak.modifiers, pid_, target_);
      // No key gives its modifier (the layout changed since the message
      // was checked): every attempt would stop here.
      if (!pressed.ok() && pressed.error().code == ChatSender::Steps::kUnknownKey) {
        stopReason_ = ChatSender::Steps::lineBreaksUnpressable(pressed.error());
      }
      if (!pressed.ok()) return false;
    }
    const std::size_t end = message_.find('\n', at);
    if (!typeLine(at, end == std::string::npos ? message_.size() : end)) return false;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

bool ChatComposer::typeLine(std::size_t from, std::size_t to) {
  // Set once the spare keys were given back and nothing was typed since.
  bool released = false;
  for (bool first = true; from < to; first = false) {
    if (!first && !holdsFocus()) return false;
    const std::string_view rest = std::string_view(message_).substr(from, to - from);
    const std::size_t run =
        base::text::convertOffset(rest, kRunCharacters, base::text::TextUnit::codePoint, base::text::TextUnit::utf8Byte)
            .value_or(rest.size());
    keysMayBeMapped_ = true;
    auto typed = steps_.typeText(std::string(rest.substr(0, run)), pid_, target_);
    if (!typed) return false;
    from += typed->bytes;
    // The keys mapped for this run are read once its first character on
    // one of them is seen.
    if (typed->endsOnNewKey) {
      if (!seeNewKeyArrive(from)) return false;
      released = false;
      continue;
    }
    if (typed->bytes == run) {
      released = false;
      continue;
    }
    if (typed->bytes == 0 && released) {
      steps_.logger.error("ChatSender: The keyboard types no more of the message with its spare keys given back");
      return false;
    }
    // Every key the keyboard maps for characters it lacks holds one a window
    // may not have read yet: the text so far must be seen in the input
    // before they are given back to type the rest.
    if (!steps_.waitForValueContaining(*input_, message_.substr(0, from))) {
      steps_.logger.error("ChatSender: The part of the message typed so far did not appear in the chat input");
      return false;
    }
    releaseTypingKeys();
    released = true;
  }
  return true;
}

bool ChatComposer::seeNewKeyArrive(std::size_t end) {
  const std::size_t start = lastCharacterStart(message_, end);
  const std::string before = message_.substr(0, start);
  const std::string character = message_.substr(start, end - start);
  // What stands in the input after the message's text before the character.
  const auto after = [&]() -> std::optional<std::string> {
    auto value = steps_.readText(*input_, "AXValue");
    if (!value) return std::nullopt;
    auto rest = base::text::shownAfter(*value, before);
    if (!rest) return std::nullopt;
    return withoutTrailingBreaks(std::move(*rest));
  };
  const std::string wanted = base::text::plainSpaces(character);
  for (int tries = 1;; ++tries) {
    std::optional<std::string> came;
    if (steps_.waitFor(2s, 100ms, [&] { return (came = after()) == wanted; })) return true;
    if (!came || tries == kNewKeyTries) break;
    // The window took the key by the map it read before: it typed nothing,
    // or the character the key held then. That goes out again, and the
    // character is typed once more, on the map the window reads by now.
    steps_.logger.warn("ChatSender: A character typed on a key just mapped for it did not arrive as typed (the "
                       "window still read the keyboard map as it was) - typing it again");
    if (!deleteBackTo(before)) break;
    if (!holdsFocus()) return false;
    auto typed = steps_.typeText(character, pid_, target_);
    if (!typed || typed->bytes != character.size()) return false;
  }
  steps_.logger.error("ChatSender: A character typed on a key just mapped for it never arrived in the chat input");
  return false;
}

bool ChatComposer::deleteBackTo(const std::string& before) {
  for (int deletes = 0;; ++deletes) {
    auto value = steps_.readText(*input_, "AXValue");
    auto rest = value ? base::text::shownAfter(*value, before) : std::nullopt;
    if (!rest) return false;
    if (withoutTrailingBreaks(*rest).empty()) return true;
    // BackSpace takes out the selection (the text typed over, where the key
    // typed nothing), or the last character.
    if (deletes == kNewKeyDeletes || !holdsFocus() ||
        !steps_.pressKey(platform::keycode::deleteKey, 0, pid_, target_)) {
      return false;
    }
    steps_.waitFor(2s, 100ms, [&] { return steps_.readText(*input_, "AXValue") != value; });
  }
}

bool ChatComposer::deleteWithKeys(const std::string& ours) {
  if (steps_.readBool(*input_, "AXFocused") != true) return false;
  const auto oursWhollySelected = [&] { return steps_.readText(*input_, "AXValue") == ours && wholeTextSelected(); };
  const auto selected = [&] { return steps_.waitFor(2s, 100ms, oursWhollySelected); };
  auto pressed = steps_.postKey(platform::keycode::a, platform::modifier::command, pid_, target_);
  if (!(pressed.ok() && selected()) && !(selectThroughAccessibility() && selected())) return false;
  if (!steps_.pressKey(platform::keycode::deleteKey, 0, pid_, target_)) return false;
  return steps_.waitFor(2s, 100ms, [&] {
    auto value = steps_.readText(*input_, "AXValue");
    return value && blank(*value);
  });
}

bool ChatComposer::type() {
  if (typeKeys()) {
    if (!seeMessageEntered()) return false;
    releaseTypingKeys();
    return true;
  }
  if (selectedAll_) entered_ = steps_.readText(*input_, "AXValue");
  steps_.logger.error(lines_.notEntered);
  takeBack();
  return false;
}

Attempt ChatComposer::notEntered() {
  return stopReason_.empty() ? Attempt::failed : steps_.stop(stopReason_);
}

bool ChatComposer::write() {
  if (auto status = input_->element().setAttribute("AXValue", platform::AXValue(message_)); !status.ok()) {
    steps_.logger.error("ChatSender: Failed to set chat input value: " +
                        std::to_string(static_cast<int>(status.error())));
    return false;
  }
  return seeMessageEntered();
}

bool ChatComposer::seeMessageEntered() {
  std::optional<std::string> seen;
  bool whole = steps_.waitFor(2s, 100ms, [&] {
    seen = steps_.readText(*input_, "AXValue");
    return seen && base::text::containsAsShown(*seen, message_);
  });
  entered_ = seen;
  if (whole) {
    // The message replaced whatever was left of ours.
    steps_.leftover.clear();
    return true;
  }
  steps_.logger.error(lines_.notEntered);
  takeBack();
  return false;
}

bool ChatComposer::messageLeft() {
  auto value = steps_.readText(*input_, "AXValue");
  return value && !base::text::containsAsShown(*value, message_);
}

bool ChatComposer::messageGone() {
  return steps_.waitUntil([&] { return messageLeft(); });
}

std::optional<bool> ChatComposer::holdsWhatWentIn() {
  auto value = steps_.readText(*input_, "AXValue");
  if (!value || !entered_) return std::nullopt;
  return base::text::sameAsShown(*entered_, *value);
}

Attempt ChatComposer::sendKeyChangedText() {
  // The key may have gone in as text (Return seen with a locked Shift is a
  // line break): the input then holds our text with that line break, and
  // the Send button would send it so. Anything else in it is the user's,
  // typed while the message was awaited, and stays.
  auto value = steps_.readText(*input_, "AXValue");
  if (!value || !entered_ || !oursWithALineBreak(*entered_, *value)) {
    steps_.leftover.clear();
    steps_.logger.error(
        "ChatSender: The chat input changed after the send key beyond a line break - leaving its text as it is; "
        "the message was not sent");
    return steps_.stop(std::string(ChatSender::Steps::kUsersText));
  }
  entered_ = value;
  steps_.sendKeyChangesText = true;
  steps_.logger.error(
      "ChatSender: The send key changed the message in the chat input instead of sending it - taking it back; "
      "the Send button sends from now on");
  return abandon();
}

Attempt ChatComposer::send(const Sending& sending) {
  if (!holdsFocus()) return abandon();
  bool wentThrough = false;
  if (steps_.sendKeyChangesText) {
    steps_.logger.info("ChatSender: The send key changed this chat's text before - sending with the Send button");
  } else if (sending.pressKey()) {
    wentThrough = true;
    if (messageGone()) return Attempt::sent;
    if (holdsWhatWentIn() == false) return sendKeyChangedText();
    steps_.logger.warn(lines_.keyNotConfirmed);
  }
  if (auto button = sending.findSendButton ? sending.findSendButton() : nullptr) {
    if (sending.mayClickButton && !sending.mayClickButton()) return wentThrough ? unconfirmed() : abandon();
    if (!steps_.mayClickSendButton(pid_)) return wentThrough ? unconfirmed() : abandon();
    // The button sends whatever the input holds: only the message as it
    // went in may leave.
    if (holdsWhatWentIn() != true) {
      steps_.logger.error(
          "ChatSender: The chat input does not hold the message as it went in - not clicking the Send button");
      return wentThrough ? unconfirmed() : abandon();
    }
    const auto clicked = steps_.click(*button, kSendLimit, [&] { return messageLeft(); }, 200ms);
    if (clicked.went) {
      wentThrough = true;
      if (clicked.seen) return Attempt::sent;
      if (!lines_.buttonNotConfirmed.empty()) steps_.logger.warn(lines_.buttonNotConfirmed);
    }
  }
  steps_.logger.error(lines_.failed);
  return wentThrough ? unconfirmed() : abandon();
}

Attempt ChatComposer::unconfirmed() {
  // The message may still sit in the input: the next message replaces it
  // while it is unchanged.
  if (entered_ && !blank(*entered_)) steps_.leftover = *entered_;
  return Attempt::unconfirmed;
}

Attempt ChatComposer::abandon() {
  takeBack();
  return Attempt::failed;
}

void ChatComposer::takeBack() {
  auto value = steps_.readText(*input_, "AXValue");
  if (!value) {
    // Unknown: what went in may still be there.
    if (entered_ && !blank(*entered_)) steps_.leftover = *entered_;
    return;
  }
  if (blank(*value)) {
    steps_.leftover.clear();
    return;
  }
  // Only text of ours: what the input held right after our text went in, a
  // part of the message (keys that arrived late) or an earlier attempt's
  // leftover. Whatever else it holds is the user's.
  bool ours = (entered_ && base::text::sameAsShown(*entered_, *value)) ||
              base::text::shownStartsTyped(message_, *value) || base::text::sameAsShown(steps_.leftover, *value);
  if (!ours) {
    steps_.leftover.clear();
    return;
  }
  auto status = input_->element().setAttribute("AXValue", platform::AXValue(std::string()));
  auto after = steps_.readText(*input_, "AXValue");
  // A web page's input takes no value written through accessibility, but
  // takes keys as the user's: our text wholly selected, then BackSpace.
  if (!(status.ok() && after && blank(*after)) && after && *after == *value && deleteWithKeys(*value)) {
    after = steps_.readText(*input_, "AXValue");
  }
  if (after && blank(*after)) {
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
