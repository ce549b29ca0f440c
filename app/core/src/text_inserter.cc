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
  if (auto direct = insertDirectly(text)) return *direct;
  auto previous = paste(text);
  if (!previous) return false;
  restoreLater(*previous, text);
  return true;
}

std::optional<bool> TextInserter::insertDirectly(const std::string& text) {
  // Where the desktop takes no paste keys from programs, the text goes into
  // the focused field directly; the clipboard is the way only when that is
  // refused.
  if (!keyboard_) return std::nullopt;
  auto direct = keyboard_->insertTextAtFocus(text);
  if (direct.ok()) return true;
  if (direct.error().code == "keyboard.unconfirmed") {
    // It may have landed: a paste could put it there twice.
    print("❌ Could not confirm the inserted text: " + direct.error().message);
    return false;
  }
  if (direct.error().code != "keyboard.unsupported") {
    print("⚠️ Direct insertion refused (" + direct.error().message + "); pasting instead");
  }
  return std::nullopt;
}

std::optional<platform::PasteboardContents> TextInserter::paste(const std::string& text) {
  if (!pasteboard_ || !keyboard_) {
    print("❌ Failed to copy text to pasteboard");
    return std::nullopt;
  }
  platform::PasteboardContents previous = pasteboard_->contents();
  if (!pasteboard_->setText(text)) {
    print("❌ Failed to copy text to pasteboard");
    pasteboard_->setContents(previous);
    return std::nullopt;
  }
  const auto readBack = pasteboard_->text();
  if (readBack != text) {
    print("❌ Pasteboard verification failed. Expected: '" + text + "', Got: '" + readBack.value_or("nil") + "'");
    pasteboard_->setContents(previous);
    return std::nullopt;
  }
  if (auto typed = keyboard_->postChord(platform::chord::paste); !typed.ok()) {
    print("❌ Could not type the paste keys: " + typed.error().message);
    pasteboard_->setContents(previous);
    return std::nullopt;
  }
  return previous;
}

void TextInserter::restoreLater(const platform::PasteboardContents& previous, const std::string& text) {
  if (previous.empty()) return;
  mainQueue_.asyncAfter(kRestoreDelay, [pasteboard = pasteboard_, previous, text] {
    if (pasteboard->text() == text) pasteboard->setContents(previous);
  });
}

}  // namespace quill
