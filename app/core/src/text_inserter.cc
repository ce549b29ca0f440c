#include "quill/core/text_inserter.h"

#include "platform/pasteboard.h"
#include "platform/synthetic_keyboard.h"
#include "quill/support/console.h"

namespace quill {

TextInserter::TextInserter(std::shared_ptr<platform::Pasteboard> pasteboard,
                           std::shared_ptr<platform::SyntheticKeyboard> keyboard, base::Executor& mainQueue,
                           Console* console)
    : pasteboard_(std::move(pasteboard)), keyboard_(std::move(keyboard)), mainQueue_(mainQueue), console_(console) {}

void TextInserter::print(const std::string& line) const {
  if (console_) console_->print(line);
}

bool TextInserter::insertText(const std::string& text) {
  if (!pasteboard_ || !keyboard_) {
    print("❌ Failed to copy text to pasteboard");
    return false;
  }
  const platform::PasteboardContents previous = pasteboard_->contents();
  if (!pasteboard_->setText(text)) {
    print("❌ Failed to copy text to pasteboard");
    pasteboard_->setContents(previous);
    return false;
  }
  const auto readBack = pasteboard_->text();
  if (readBack != text) {
    print("❌ Pasteboard verification failed. Expected: '" + text + "', Got: '" + readBack.value_or("nil") + "'");
    pasteboard_->setContents(previous);
    return false;
  }
  if (auto typed = keyboard_->postChord(platform::chord::paste); !typed.ok()) {
    print("❌ Could not type the paste keys: " + typed.error().message);
    pasteboard_->setContents(previous);
    return false;
  }
  if (!previous.empty()) {
    mainQueue_.asyncAfter(kRestoreDelay, [pasteboard = pasteboard_, previous, text] {
      if (pasteboard->text() == text) pasteboard->setContents(previous);
    });
  }
  return true;
}

}  // namespace quill
