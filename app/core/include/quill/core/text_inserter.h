#pragma once
// TextInserter: pastes a text into whatever has the keyboard focus. Where the
// desktop takes no paste keys from programs (the keyboard's
// insertTextAtFocus() serves), the text goes straight into the focused field
// and the clipboard stays untouched; a field that took it without showing it
// counts as a failure, never pasted a second time. Otherwise it puts
// the text on the pasteboard, reads it back to make sure it is there, and
// types the paste chord. Half a second later the user's previous pasteboard
// contents come back, every format of them, but only while the pasteboard
// still holds the inserted text (a copy the user made meanwhile stays).
// When the write, the check or the chord fails, the previous contents are
// put back at once and nothing is typed.
//
// Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"

#include "platform/pasteboard.h"

namespace platform {
class SyntheticKeyboard;
}  // namespace platform

namespace quill {

class Console;

class TextInserter {
 public:
  static constexpr auto kRestoreDelay = std::chrono::milliseconds(500);

  // `console` may be null.
  TextInserter(std::shared_ptr<platform::Pasteboard> pasteboard, std::shared_ptr<platform::SyntheticKeyboard> keyboard,
               base::Executor& mainQueue, Console* console);

  // True when the text was placed, verified and the paste chord typed.
  bool insertText(const std::string& text);

  // The steps of insertText, for a caller that watches the paste land
  // before it gives the pasteboard back. insertDirectly(): the text straight
  // into the focused field where the desktop offers it (true: it landed and
  // was read back; false: it may have landed unseen, so nothing is to be
  // pasted; none: not offered, paste instead). paste() places, verifies and types
  // (on failure the previous contents are back at once and it answers
  // none); restoreLater() gives the previous contents back after the restore
  // delay.
  std::optional<bool> insertDirectly(const std::string& text);
  std::optional<platform::PasteboardContents> paste(const std::string& text);
  void restoreLater(const platform::PasteboardContents& previous, const std::string& text);

 private:
  void print(const std::string& line) const;

  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::shared_ptr<platform::SyntheticKeyboard> keyboard_;
  base::Executor& mainQueue_;
  Console* console_;
};

}  // namespace quill
