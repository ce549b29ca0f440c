#pragma once
// SelectionCopier: takes the focused application's selection through the
// pasteboard when its accessibility tree does not report one: it types the
// copy chord, waits 0.15 s (on the main queue, never blocking), and reads
// what the copy put there. Only a pasteboard that changed counts: when the
// copy changed nothing (nothing selected), the answer is none, never the
// text that was already there. Afterwards the user's previous pasteboard
// contents come back with every format they had.
//
// Main thread only; `done` runs on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"

namespace platform {
class Pasteboard;
class SyntheticKeyboard;
}  // namespace platform

namespace quill {

class SelectionCopier {
 public:
  static constexpr auto kCopyDelay = std::chrono::milliseconds(150);

  SelectionCopier(std::shared_ptr<platform::Pasteboard> pasteboard,
                  std::shared_ptr<platform::SyntheticKeyboard> keyboard, base::Executor& mainQueue);

  void copySelection(std::function<void(std::optional<std::string>)> done);

 private:
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::shared_ptr<platform::SyntheticKeyboard> keyboard_;
  base::Executor& mainQueue_;
};

}  // namespace quill
