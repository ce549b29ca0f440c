#include "quill/core/selection_copier.h"

#include "platform/pasteboard.h"
#include "platform/synthetic_keyboard.h"

namespace quill {

SelectionCopier::SelectionCopier(std::shared_ptr<platform::Pasteboard> pasteboard,
                                 std::shared_ptr<platform::SyntheticKeyboard> keyboard, base::Executor& mainQueue)
    : pasteboard_(std::move(pasteboard)), keyboard_(std::move(keyboard)), mainQueue_(mainQueue) {}

void SelectionCopier::copySelection(std::function<void(std::optional<std::string>)> done) {
  if (!pasteboard_ || !keyboard_) {
    mainQueue_.async([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  auto previous = pasteboard_->contents();
  const auto before = pasteboard_->changeCount();
  if (!keyboard_->postChord(platform::chord::copy).ok()) {
    mainQueue_.async([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  mainQueue_.asyncAfter(kCopyDelay, [pasteboard = pasteboard_, previous = std::move(previous), before,
                                     done = std::move(done)] {
    if (pasteboard->changeCount() == before) return done(std::nullopt);
    auto copied = pasteboard->text();
    if (!previous.empty()) pasteboard->setContents(previous);
    done(std::move(copied));
  });
}

}  // namespace quill
