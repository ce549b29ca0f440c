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
#include <string>

#include "base/executor.h"

namespace platform {
class Pasteboard;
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

 private:
  void print(const std::string& line) const;

  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::shared_ptr<platform::SyntheticKeyboard> keyboard_;
  base::Executor& mainQueue_;
  Console* console_;
};

}  // namespace quill
