// AppState's post pipeline for note, message and article: the upload
// address fetched while the user speaks, the run from the stopped recording
// to the text handed to insertion, and what the user sees when it fails.
//
// A run belongs to its dictation: cancelling the upload (Escape, a new
// recording) stops the run, and whatever of it still arrives is dropped,
// so it never pastes, alerts or touches the state of a newer dictation.

#include "base/executor.h"
#include "platform/alerts.h"
#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill_road.h"

namespace quill {

QuillUploadService& AppState::quillUploadService() {
  if (!quill_->service) {
    QPointer<AppState> weak(this);
    base::Executor* main = services_.mainQueue;
    QuillUploadService::Options options{
        .session = uploadSession_.get(),
        .queue = main,
        .clock = services_.clock,
        .apiBaseURL = services_.addresses.apiBaseURL,
        .developmentEnvironment = services_.developmentEnvironment,
        .tokenProvider =
            [weak, main](std::function<void(std::optional<std::string>)> answer) {
              if (!weak) return main->async([answer = std::move(answer)] { answer(std::nullopt); });
              weak->refreshTokenIfNeeded(false, [weak, answer = std::move(answer)](bool usable) {
                answer(weak && usable ? weak->accessToken_ : std::nullopt);
              });
            },
    };
    quill_->service = std::make_shared<QuillUploadService>(std::move(options));
  }
  return *quill_->service;
}

const std::optional<UploadTarget>& AppState::prefetchedUploadTarget() const { return quill_->prefetched; }

void AppState::prefetchUploadTarget(std::uint64_t id) {
  quill_->prefetch.cancel();
  quill_->prefetched.reset();
  if (!CreateQuillRequest::styleOf(selectedMode_)) return;
  QPointer<AppState> weak(this);
  quill_->prefetch = quillUploadService().prefetchUploadTarget([weak, id](std::optional<UploadTarget> target) {
    // Kept for the recording it was fetched for; the next start empties it.
    if (weak && weak->isCurrentDictation(id)) weak->quill_->prefetched = std::move(target);
  });
}

void AppState::uploadQuill(std::uint64_t id, QuillUpload upload) {
  setIsUploading(true);
  uploadCancelledByUser_ = false;
  QuillRun::Inputs inputs{.recording = upload.recording,
                          .mode = upload.mode,
                          .keyboardLocale = upload.keyboardLocale,
                          .prefetched = std::move(quill_->prefetched)};
  quill_->prefetched.reset();
  QPointer<AppState> weak(this);
  if (quill_->run) quill_->run->cancel();
  quillUploadService();
  quill_->run = std::make_shared<QuillRun>(
      quill_->service, std::move(inputs),
      [weak, id, upload](base::Result<std::string, QuillUploadError> outcome) {
        if (weak && weak->isCurrentDictation(id)) weak->finishQuill(id, upload, outcome);
      });
  quill_->run->start();
}

void AppState::finishQuill(std::uint64_t id, const QuillUpload& upload,
                           const base::Result<std::string, QuillUploadError>& outcome) {
  quill_->run.reset();
  phase_ = DictationPhase::idle;
  const std::string title(titleOf(upload.mode));
  if (outcome.ok()) {
    print("⏱ [Latency] " + title + " ready in " + std::to_string(millisecondsSince(upload.stopTime)) + "ms");
    insertResult(outcome.value(), upload.mode, upload.focusFlag, upload.targetApplication, upload.stopTime);
    setIsUploading(false);
    return;
  }
  const QuillUploadError& error = outcome.error();
  if (uploadCancelledByUser_) {
    setIsUploading(false);
    return;
  }
  print("❌ " + title + " failed: " + (error.detail.empty() ? error.describe() : error.detail));
  services_.analytics->trackNetworkError(std::nullopt, error.describe());
  // The panel keeps polishing until the alert is dismissed.
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, id, title, message = error.errorDescription().value_or(
                                                   QuillUploadError::kGenericDescription)] {
    if (!weak || !weak->isCurrentDictation(id)) return;
    if (weak->services_.alerts) {
      weak->services_.alerts->runModal(
          {.title = title + " failed", .message = message, .style = platform::AlertStyle::warning});
    }
    if (weak && weak->isCurrentDictation(id)) weak->setIsUploading(false);
  });
}

}  // namespace quill
