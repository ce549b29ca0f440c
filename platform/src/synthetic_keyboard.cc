#include "platform/synthetic_keyboard.h"

namespace platform {

base::Status SyntheticKeyboard::postChordToProcess(int /*pid*/, KeyCombination /*chord*/) {
  return base::failure("keyboard.unsupported", "Keys cannot be posted to one application on this desktop");
}

base::Status SyntheticKeyboard::typeTextToProcess(int /*pid*/, std::string_view /*text*/) {
  return base::failure("keyboard.unsupported", "Text cannot be typed into one application on this desktop");
}

void SyntheticKeyboard::releaseTypingKeys() {}

base::Status SyntheticKeyboard::insertTextAtFocus(std::string_view /*text*/) {
  return base::failure("keyboard.unsupported", "this desktop takes the paste keys");
}

}  // namespace platform
