// AppState's result insertion and result panel: every finished text is
// recorded in the history, then pasted into the application that was in
// front when the recording stopped, or shown in the panel when no text field
// had the focus or the paste failed.

#include "base/executor.h"
#include "base/text.h"
#include "platform/pasteboard.h"
#include "platform/sounds.h"
#include "quill/core/app_state.h"
#include "quill/core/app_windows.h"
#include "quill/core/context_service.h"

namespace quill {

void AppState::insertResult(const std::string& text, SayMode mode, bool focusFlag,
                            const std::optional<platform::RunningApplication>& targetApplication,
                            base::MonotonicTime stopTime) {
  deliverTranscription(text, mode);
  if (focusFlag && targetApplication) {
    if (services_.workspace) services_.workspace->activate(*targetApplication);
    QPointer<AppState> weak(this);
    const std::uint64_t id = dictationId_;
    services_.mainQueue->asyncAfter(kInsertDelay, [weak, id, text, stopTime] {
      if (weak) weak->insertNow(id, text, stopTime);
    });
    return;
  }
  const char* reason = focusFlag ? "no target app" : "no focus at stop";
  print(std::string("⏱ [Latency] Auto-insert skipped (") + reason + ") — showed panel");
  showResultPanel(text);
}

void AppState::insertNow(std::uint64_t id, const std::string& text, base::MonotonicTime stopTime) {
  // A newer dictation began meanwhile: this text stays in the history only.
  if (!isCurrentDictation(id)) return;
  if (shortcutHeld_) {
    // Pasted now, the keys would go to the hot key's grab, not to the target.
    pasteAfterShortcutRelease_ = [this, id, text, stopTime] { insertNow(id, text, stopTime); };
    return;
  }
  if (!services_.contextService) return finishInsertion(text, stopTime, false);
  QPointer<AppState> weak(this);
  // "Text inserted" only once the text was seen in the field.
  services_.contextService->insertTextSeen(text, [weak, text, stopTime](bool seen) {
    if (weak) weak->finishInsertion(text, stopTime, seen);
  });
}

void AppState::finishInsertion(const std::string& text, base::MonotonicTime stopTime, bool seen) {
  const std::string total = std::to_string(millisecondsSince(stopTime));
  if (seen) {
    print("⏱ [Latency] Text inserted — total " + total + "ms");
    if (playSoundEffects_ && services_.sounds) services_.sounds->play("Bottle");
    return;
  }
  print("⏱ [Latency] Insert failed — total " + total + "ms (showed panel)");
  showResultPanel(text);
}

void AppState::deliverTranscription(const std::string& text, SayMode mode) {
  trackFirstDictationIfNeeded();
  std::string trimmed(base::text::trim(text));
  if (trimmed.empty()) return;
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, trimmed = std::move(trimmed), mode] {
    if (weak) weak->addDictationToHistory(trimmed, mode);
  });
}

void AppState::showResultPanel(const std::string& text) {
  QPointer<AppState> weak(this);
  const std::uint64_t id = dictationId_;
  services_.mainQueue->async([weak, id, text] {
    // A result of a dictation that a newer one replaced is not shown over it.
    if (!weak || !weak->isCurrentDictation(id)) return;
    weak->setTranscriptionResult(text);
    weak->setShowingTranscriptionResult(true);
    weak->setIsUploading(false);
    if (weak->windows_) weak->windows_->showRecordingPanel();
  });
}

void AppState::hideResultPanel() {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (!weak) return;
    weak->setTranscriptionResult(std::nullopt);
    weak->setShowingTranscriptionResult(false);
    if (weak->isRecording_ || weak->isUploading_) return;
    if (weak->windows_) weak->windows_->hideRecordingPanel();
  });
}

bool AppState::copyTextToPasteboard(const std::string& text) {
  // setText clears the pasteboard first.
  if (services_.pasteboard && services_.pasteboard->setText(text)) return true;
  report("❌ Failed to copy text to pasteboard", "ERROR");
  return false;
}

bool AppState::copyResultToPasteboard() {
  if (!transcriptionResult_) return false;
  // The panel keeps a text that is nowhere else yet.
  if (!copyTextToPasteboard(*transcriptionResult_)) return false;
  hideResultPanel();
  return true;
}

}  // namespace quill
