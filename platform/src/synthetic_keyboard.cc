#include "platform/synthetic_keyboard.h"

#include <string>

#include "base/text.h"

namespace platform {

base::Status SyntheticKeyboard::postChordToProcess(int /*pid*/, KeyCombination /*chord*/, TypingTarget& /*target*/,
                                                    ChordKey /*key*/) {
  return base::failure("keyboard.unsupported", "Keys cannot be posted to one application on this desktop");
}

base::Status SyntheticKeyboard::postChordToProcess(int pid, KeyCombination chord, TypingTarget& target) {
  return postChordToProcess(pid, chord, target, ChordKey::character);
}

base::Status SyntheticKeyboard::postChordToProcess(int pid, KeyCombination chord) {
  TypingTarget target;
  return postChordToProcess(pid, chord, target);
}

base::Result<TypedText> SyntheticKeyboard::typeTextToProcess(int /*pid*/, std::string_view /*text*/,
                                                               TypingTarget& /*target*/) {
  return base::failure("keyboard.unsupported", "Text cannot be typed into one application on this desktop");
}

base::Result<TypedText> SyntheticKeyboard::typeTextToProcess(int pid, std::string_view text) {
  TypingTarget target;
  return typeTextToProcess(pid, text, target);
}

base::Status SyntheticKeyboard::checkText(std::string_view text) { return checkTypeableText(text); }

base::Status SyntheticKeyboard::checkChord(KeyCombination /*chord*/) { return {}; }

void SyntheticKeyboard::releaseTypingKeys() {}

void SyntheticKeyboard::shutdown() { releaseTypingKeys(); }

base::Status SyntheticKeyboard::checkTypeableText(std::string_view text) {
  if (!base::text::isValidUtf8(text)) return base::failure("keyboard.invalidText", "The text is not valid UTF-8");
  for (std::size_t i = 0; i < text.size(); i += base::text::utf8SequenceLength(text, i)) {
    const char32_t c = *base::text::codePointAt(text, i);
    const bool lineBreak = c == '\n' || c == '\r';
    if (lineBreak || !base::text::isControl(c)) continue;
    return base::failure("keyboard.invalidText", "The text holds the control character " + base::text::codePointName(c) +
                                                     ", which would act as a key instead of being typed; nothing "
                                                     "was typed");
  }
  return {};
}

base::Status SyntheticKeyboard::insertTextAtFocus(std::string_view /*text*/) {
  return base::failure("keyboard.unsupported", "this desktop takes the paste keys");
}

}  // namespace platform
