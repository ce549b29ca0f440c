// AppState's server dictation: the upload to "/posts/desktop" with the
// token made sure of first, one forced refresh and one retry of the same body
// after an authentication failure, the reading of every kind of reply, and
// the alerts of this road. A reply that arrives for a dictation that was
// cancelled or superseded meanwhile is dropped before anything is shown.

#include "base/executor.h"
#include "base/http_client.h"
#include "platform/alerts.h"
#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/support/console.h"
#include "quill/core/dictation_reply.h"
#include "quill/core/dictation_request.h"
#include "dictation_upload.h"
#include "quill_road.h"

namespace quill {

void AppState::uploadDictation() {
  setIsUploading(true);
  uploadCancelledByUser_ = false;
}

void AppState::cancelInFlightUploads() {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (!weak) return;
    AppState& self = *weak;
    self.uploadCancelledByUser_ = true;
    // A dictation being processed ends here; a newer one that is starting
    // already has an id of its own.
    if (self.phase_ == DictationPhase::processing) {
      ++self.dictationId_;
      self.phase_ = DictationPhase::idle;
    }
    self.setIsUploading(false);
    self.setTranscriptionResult(std::nullopt);
    self.setShowingTranscriptionResult(false);
    self.uploadTask_.cancel();
    self.uploadTask_ = {};
    // A post run stops too: nothing of it may paste after a cancel.
    self.quill_->stopRun();
  });
}

void AppState::sendDictation(std::shared_ptr<const DictationUpload> upload, bool isRetry) {
  QPointer<AppState> weak(this);
  refreshTokenIfNeeded(isRetry, [weak, upload, isRetry](bool usable) {
    if (!weak || !weak->isCurrentDictation(upload->id)) return;
    AppState& self = *weak;
    if (!usable) {
      self.phase_ = DictationPhase::idle;
      self.setIsUploading(false);
      self.handleSessionExpired();
      return;
    }
    if (!self.uploadSession_) {
      self.uploadTask_ = {};
      self.setIsUploading(false);
      self.phase_ = DictationPhase::idle;
      self.print("No data received");
      self.services_.analytics->track("Network Error");
      return self.showNetworkFailureAlert(upload->id);
    }
    base::HttpRequest request = makeDictationRequest(self.services_.addresses.apiBaseURL, upload->body,
                                                     upload->boundary, self.accessToken_);
    // Made while offline, it waits for the network (within the session's
    // time-outs) instead of failing at once.
    self.uploadTask_ = self.uploadSession_->start(
        std::move(request), *self.services_.mainQueue, [weak, upload, isRetry](base::HttpResult result) {
          if (weak) weak->handleDictationResponse(upload, !isRetry, result);
        });
  });
}

void AppState::handleDictationResponse(std::shared_ptr<const DictationUpload> upload, bool retryAllowed,
                                       const base::HttpResult& result) {
  if (!isCurrentDictation(upload->id)) return;
  uploadTask_ = {};
  setIsUploading(false);
  print("⏱ [Latency] API response received in " + std::to_string(millisecondsSince(upload->stopTime)) + "ms");
  act(upload, retryAllowed, DictationReply::classify(result));
}

void AppState::act(std::shared_ptr<const DictationUpload> upload, bool retryAllowed, const DictationReply& reply) {
  using Kind = DictationReply::Kind;
  const std::uint64_t id = upload->id;
  const std::string status = std::to_string(reply.status);
  // Every outcome but the retry ends this dictation's road here.
  if (reply.kind != Kind::authenticationFailure || !retryAllowed) phase_ = DictationPhase::idle;
  switch (reply.kind) {
    case Kind::cancelled:
      if (uploadCancelledByUser_) return;
      [[fallthrough]];
    case Kind::transportError:
      print("Upload failed: " + reply.errorDescription);
      services_.analytics->trackNetworkError(std::nullopt, reply.errorDescription);
      return showNetworkFailureAlert(id);
    case Kind::authenticationFailure:
      if (retryAllowed) {
        print("🔑 Upload rejected (" + status + ") — refreshing token and retrying");
        setIsUploading(true);
        // Escape stays able to cancel while the retry refreshes and sends.
        startEscapeKeyMonitor();
        QPointer<AppState> weak(this);
        services_.mainQueue->async([weak, upload] {
          if (weak && weak->isCurrentDictation(upload->id)) weak->sendDictation(upload, true);
        });
        return;
      }
      print("🔒 Upload still rejected (" + status + ") after refresh");
      services_.analytics->trackNetworkError(reply.status, std::nullopt);
      return handleSessionExpired();
    case Kind::invalidInput:
      // The server refused the recording itself: said like any other
      // refusal, never a dictation that silently vanished.
      return showDictationFailedAlert(id);
    case Kind::tooBig:
      return alertForDictation(id, "Text too long", "Please try again with a shorter text/recording");
    case Kind::rejected:
      if (reply.utf8Body) print("Unhandled 400 response: " + *reply.utf8Body);
      services_.analytics->trackNetworkError(400, std::nullopt);
      return showDictationFailedAlert(id);
    case Kind::transcription: {
      const TranscriptionResponse& transcription = *reply.transcription;
      services_.analytics->trackDictationCompleted(transcription.text, transcription.usage.lifetimeWordsUsed);
      print("Transcription: " + transcription.text);
      applyUsageStats(transcription.usage);
      return insertResult(transcription.text, upload->mode, upload->focusFlag, upload->targetApplication, upload->stopTime);
    }
    case Kind::undecodable:
      print("Failed to decode response: " + reply.decodeError);
      if (reply.utf8Body) print("Raw response: " + *reply.utf8Body);
      // A reply we cannot read is a failed reply: the user hears of it.
      return showNetworkFailureAlert(id);
    case Kind::emptyCreated:
      print("Unexpected status code: " + status);
      return showNetworkFailureAlert(id);
    case Kind::unexpectedStatus:
      print("Upload failed with status code: " + status);
      services_.analytics->trackNetworkError(reply.status, std::nullopt);
      return showNetworkFailureAlert(id);
  }
}

void AppState::showNetworkFailureAlert(std::uint64_t id) {
  alertForDictation(id, "Network failure",
                    "Please check your internet connection and try again. If the issue persists, please contact "
                    "support through our website.");
}

void AppState::showDictationFailedAlert(std::uint64_t id) {
  alertForDictation(id, "Dictation failed",
                    "The server couldn't process this recording. If it was a long one, try breaking it into shorter "
                    "dictations. If the issue persists, please contact support.");
}

void AppState::alertForDictation(std::uint64_t id, const std::string& title, const std::string& message,
                                 bool offerSettings) {
  // Queued like every alert; by the time it runs a newer dictation may have
  // begun, and then this one has nothing more to say.
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, id, title, message, offerSettings] {
    if (!weak || !weak->isCurrentDictation(id)) return;
    weak->showAlert(title, message, offerSettings);
  });
}

void AppState::showAlert(const std::string& title, const std::string& message, bool offerSettings) {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, title, message, offerSettings] {
    if (!weak || !weak->services_.alerts) return;
    platform::AlertRequest request{.title = title, .message = message, .style = platform::AlertStyle::warning};
    if (offerSettings) request.buttons = {"Open Settings", "Cancel"};
    const int answer = weak->services_.alerts->runModal(request);
    if (weak && offerSettings && answer == 0) weak->openSettings(SettingsPage::modes);
  });
}

}  // namespace quill
