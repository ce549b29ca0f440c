// AppState's recording control: toggling, starting and stopping a recording,
// cancelling with Escape, the level meter and the duration clock, and the
// routing of a stopped recording by mode.
//
// One dictation runs at a time. Starting a dictation gives it a new id, and
// so does cancelling; every step that arrives later (the context read, the
// recorder's start, the stop context, the upload's reply, the insertion)
// carries the id it was started with and is dropped when it is no longer the
// current one. The recorder's start and stop and the context reads run on the
// work queue, in order: capture starts first and the focused field is read
// behind it, so neither the recording nor its panel waits for the read. The
// state is only touched on the main queue.

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/executor.h"
#include "base/uuid.h"
#include "platform/audio_file_recorder.h"
#include "platform/key_monitor.h"
#include "platform/sounds.h"
#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/core/app_windows.h"
#include "quill/core/context_service.h"
#include "quill/core/dictation_request.h"
#include "dictation_upload.h"
#include "quill_road.h"
#include "quill/ultra/pcm_recorder.h"

namespace quill {

namespace {

// What the level meter shows for an average power in decibels full scale.
double amplitudeOf(float decibels) { return std::clamp(std::pow(10.0, decibels / 20.0), 0.0, 1.0); }

}  // namespace

std::int64_t AppState::millisecondsSince(base::MonotonicTime since) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock->monotonicNow() - since).count();
}

// --- Toggle, start ---

void AppState::toggleRecording() {
  if (!accessToken_) {
    openSettings(SettingsPage::account);
    return;
  }
  if (phase_ == DictationPhase::recording) {
    stopRecording();
    return;
  }
  if (phase_ == DictationPhase::starting) {
    // A second press before capture began: the user changed their mind.
    cancelRecording();
    return;
  }
  PermissionCheck check = checkRequiredPermissions();
  if (!check.granted) {
    showPermissionsRequiredAlert(std::move(check.missing));
    return;
  }
  if (isUploading_) cancelInFlightUploads();  // the dictation still being processed is abandoned
  hideResultPanel();
  startRecording();
}

void AppState::startRecording() {
  if (microphonePermissionStatus_ != PermissionStatus::authorized) {
    requestMicrophoneAccess();
    return;
  }
  if (!services_.contextService || !services_.workQueue) {
    print("⚠️ Recording is not available: the text context service is missing");
    return;
  }
  const std::uint64_t id = ++dictationId_;
  phase_ = DictationPhase::starting;
  recordingRequestedAt_ = services_.clock->monotonicNow();
  prefetchUploadTarget(id);
  currentRecordingLocale_ = currentLocale_;
  capturedLocalFocus_ = false;
  capturedTextContext_.reset();
  capturedTargetApplication_.reset();
  ultraCapture_ = false;
  if (selectedMode_ == SayMode::ultra && ultraAvailable()) return startUltraRecording(id);

  if (!services_.audioRecorders) return startFailed(id, "there is no audio recorder on this desktop");
  auto made = services_.audioRecorders->makeRecorder(services_.temporaryDirectory / kRecordingFileName,
                                                     platform::AudioRecordingFormat{16000, 1, 24000});
  if (!made.ok()) return startFailed(id, made.error().message);
  std::shared_ptr<platform::AudioFileRecorder> recorder = std::move(made.value());

  // Capture first: the user speaks as soon as the key goes down, and the
  // panel shows once capture runs. The focused field is read right behind
  // it on the work queue, while the recording runs.
  QPointer<AppState> weak(this);
  base::Executor* main = services_.mainQueue;
  services_.workQueue->async([weak, id, recorder, main] {
    base::Status started = recorder->record();
    main->async([weak, id, recorder, started] {
      if (!started.ok()) {
        if (weak) weak->startFailed(id, started.error().message);
        return;
      }
      if (weak && weak->isCurrentDictation(id)) return weak->captureStarted(id, recorder);
      // Cancelled while capture began: end it; the file stays where it is.
      if (weak) weak->services_.workQueue->async([recorder] { (void)recorder->stop(); });
    });
  });
  startContextPending_ = true;
  afterStartContext_ = nullptr;
  services_.contextService->textWithCursorMarker([weak, id](TextContext context) {
    if (!weak || !weak->isCurrentDictation(id)) return;
    weak->startContextRead(std::move(context));
  });
}

void AppState::startContextRead(TextContext context) {
  const bool focused = context.hasTextFocus;
  capturedTextContext_ = std::move(context);
  if (focused && services_.workspace) capturedTargetApplication_ = services_.workspace->frontmostApplication();
  print("Current keyboard language: " + currentLocale_);
  startContextPending_ = false;
  if (auto next = std::exchange(afterStartContext_, nullptr)) next();
}

void AppState::startFailed(std::uint64_t id, const std::string& error) {
  if (!isCurrentDictation(id)) return;
  phase_ = DictationPhase::idle;
  print("Failed to start recording: " + error);
  showAlert("Couldn't start recording",
            "Quillmate couldn't open the microphone. Check that a microphone is connected and try again.", false);
}

void AppState::captureStarted(std::uint64_t id, std::shared_ptr<platform::AudioFileRecorder> recorder) {
  recorder_ = std::move(recorder);
  phase_ = DictationPhase::recording;
  print("⏱ [Latency] Capture started in " + std::to_string(millisecondsSince(recordingRequestedAt_)) + "ms");
  if (playSoundEffects_ && services_.sounds) services_.sounds->play("Blow");
  scheduleLevelTick(id);
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, id] {
    if (weak && weak->isCurrentDictation(id)) weak->beginRecordingSession();
  });
}

void AppState::beginRecordingSession() {
  setIsRecording(true);
  services_.analytics->track("Recording Started");
}

// --- Level meter and duration clock ---

void AppState::scheduleLevelTick(std::uint64_t id) {
  QPointer<AppState> weak(this);
  levelTimer_ = services_.mainQueue->asyncAfter(kLevelInterval, [weak, id] {
    if (weak) weak->updateAudioLevel(id);
  });
}

void AppState::updateAudioLevel(std::uint64_t id) {
  if (!isCurrentDictation(id) || phase_ != DictationPhase::recording) return;
  if (ultraCapture_) {
    if (isRecording_) setCurrentAudioLevel(services_.ultra.recorder->level());
  } else if (recorder_) {
    if (isRecording_) setCurrentAudioLevel(amplitudeOf(recorder_->averagePower()));
  } else {
    return;
  }
  scheduleLevelTick(id);
}

void AppState::startDurationTimer() {
  recordingStartTime_ = services_.clock->monotonicNow();
  recordingDuration_ = 0;
  emit recordingDurationChanged();
  QPointer<AppState> weak(this);
  durationTimer_ = services_.mainQueue->asyncAfter(std::chrono::seconds(1), [weak] {
    if (weak) weak->tickDuration();
  });
}

void AppState::tickDuration() {
  if (!recordingStartTime_) return;
  recordingDuration_ = std::chrono::duration<double>(services_.clock->monotonicNow() - *recordingStartTime_).count();
  emit recordingDurationChanged();
  QPointer<AppState> weak(this);
  durationTimer_ = services_.mainQueue->asyncAfter(std::chrono::seconds(1), [weak] {
    if (weak) weak->tickDuration();
  });
}

void AppState::stopDurationTimer() {
  durationTimer_.cancel();
  recordingStartTime_.reset();
  recordingDuration_ = 0;
  emit recordingDurationChanged();
}

// --- Escape ---

void AppState::startEscapeKeyMonitor() {
  if (escapeKeyMonitor_.active() || !services_.keyMonitor) return;
  QPointer<AppState> weak(this);
  base::Executor* main = services_.mainQueue;
  auto observed = services_.keyMonitor->observeKeyDown([weak, main](const platform::KeyEvent& event) {
    if (event.keyCode != platform::keycode::escape) return;
    main->async([weak] {
      if (weak) weak->escapePressed();
    });
  });
  if (!observed.ok()) {
    print("⚠️ Escape cannot cancel a dictation here: " + observed.error().message);
    return;
  }
  escapeKeyMonitor_ = std::move(observed.value());
}

void AppState::stopEscapeKeyMonitor() { escapeKeyMonitor_.reset(); }

std::string AppState::requestCancelRecording() {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (weak) weak->escapePressed();
  });
  return {};
}

void AppState::escapePressed() {
  // Whatever part of a dictation is under way: recording, the context read
  // after the stop, or the upload.
  if (isRecording_ || isUploading_ || phase_ == DictationPhase::starting || phase_ == DictationPhase::capturing) {
    cancelRecording();
  }
}

// --- Stop ---

void AppState::stopRecording() {
  QPointer<AppState> weak(this);
  const std::uint64_t id = dictationId_;
  services_.mainQueue->async([weak, id] {
    if (weak) weak->finishStop(id);
  });
}

void AppState::finishStop(std::uint64_t id) {
  const double duration = recordingDuration_;
  if (isRecording_) services_.analytics->trackRecordingStopped(duration);
  const bool recording = isCurrentDictation(id) && phase_ == DictationPhase::recording;
  setIsRecording(false);
  levelTimer_.cancel();
  // The road follows the recorder that ran, so a mode switched during the
  // recording never leaves a microphone open.
  if (recording && ultraCapture_) return finishUltraRecording(id, duration);
  if (!recording || !recorder_) return;  // nothing was recording: nothing to route

  std::shared_ptr<platform::AudioFileRecorder> recorder = std::move(recorder_);
  phase_ = DictationPhase::capturing;
  const base::MonotonicTime stopTime = services_.clock->monotonicNow();
  const auto frontmost = services_.workspace ? services_.workspace->frontmostApplication() : std::nullopt;
  auto finished = std::make_shared<base::Status>();
  services_.workQueue->async([recorder, finished] { *finished = recorder->stop(); });
  // The stop's context builds on the start's: a stop that comes before the
  // start's read is back waits for it.
  auto readStopContext = [this, id, file = recorder->path(), stopTime, frontmost, finished] {
    captureStopContext(id, file, stopTime, frontmost, finished);
  };
  if (!startContextPending_) return readStopContext();
  afterStartContext_ = std::move(readStopContext);
}

void AppState::captureStopContext(std::uint64_t id, const std::filesystem::path& file, base::MonotonicTime stopTime,
                                  const std::optional<platform::RunningApplication>& frontmost,
                                  std::shared_ptr<const base::Status> finished) {
  if (!isCurrentDictation(id)) return;
  // A snapshot of what the start captured: the work queue never reads the state.
  const std::optional<TextContext> captured = capturedTextContext_;
  const std::optional<platform::RunningApplication> target = capturedTargetApplication_;
  QPointer<AppState> weak(this);
  services_.contextService->captureStopContext(
      {.capturedContext = captured, .wantsScreenContext = useScreenContext_},
      [weak, id, file, stopTime, frontmost, captured, target, finished](ContextService::StopContext stop) {
        if (!weak || !weak->isCurrentDictation(id)) return;
        if (!finished->ok()) return weak->reportRecordingFailed(id, finished->error().message);
        // The focus found at the start still counts when the same application
        // (or none, both times) is in front.
        const bool sameApplication = (target && frontmost && target->pid == frontmost->pid) || (!target && !frontmost);
        const bool retained = captured && captured->hasTextFocus && sameApplication;
        weak->routeRecording(id, file, stopTime, frontmost, retained && !stop.focusNow, stop.focusNow || retained,
                             stop.context.text, stop.context.selectedText, stop.screenContext);
      });
}

void AppState::routeRecording(std::uint64_t id, const std::filesystem::path& file, base::MonotonicTime stopTime,
                              const std::optional<platform::RunningApplication>& frontmostAtStop, bool retainedFocus,
                              bool focusFlag, const std::optional<std::string>& text,
                              const std::optional<std::string>& selection,
                              const std::optional<std::string>& screenContext) {
  if (retainedFocus) {
    print("⏱ [Latency] Focus unavailable at stop — using retained focus for " +
          (frontmostAtStop && !frontmostAtStop->name.empty() ? frontmostAtStop->name : std::string("target app")));
  }
  print("⏱ [Latency] Context captured in " + std::to_string(millisecondsSince(stopTime)) + "ms");
  phase_ = DictationPhase::processing;
  const SayMode mode = selectedMode_;
  if (mode == SayMode::ultra) {
    // Switched to the on-device mode while the context was captured: this
    // audio is never uploaded, and nothing else is said about it.
    print("🛑 [Ultra] Blocked an upload attempt from a local mode");
    phase_ = DictationPhase::idle;
    return;
  }
  if (CreateQuillRequest::styleOf(mode)) {
    return uploadQuill(id, QuillUpload{.recording = file,
                                       .stopTime = stopTime,
                                       .mode = mode,
                                       .keyboardLocale = currentRecordingLocale_,
                                       .focusFlag = focusFlag,
                                       .targetApplication = frontmostAtStop});
  }
  if (mode != SayMode::dictation) return reportModeUnavailable(id, mode);

  std::string boundary;
  try {
    boundary = base::Uuid::random().toString();
  } catch (const std::exception& error) {
    return reportRecordingFailed(id, error.what());
  }
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, id] {
    if (weak && weak->isCurrentDictation(id)) weak->uploadDictation();
  });
  DictationRequestInputs inputs{.fullText = text,
                                .selection = selection,
                                .screenContext = screenContext,
                                .keyboardLocale = currentRecordingLocale_,
                                .mode = mode,
                                .recording = file,
                                .boundary = std::move(boundary)};
  base::Executor* main = services_.mainQueue;
  services_.workQueue->async([weak, id, inputs = std::move(inputs), main, focusFlag, frontmostAtStop, stopTime] {
    auto body = makeDictationRequestBody(inputs);
    main->async([weak, id, body = std::move(body), boundary = inputs.boundary, mode = inputs.mode, focusFlag,
                 frontmostAtStop, stopTime]() mutable {
      if (!weak || !weak->isCurrentDictation(id)) return;
      if (!body.ok()) return weak->reportRecordingFailed(id, body.error().message);
      weak->sendDictation(std::make_shared<const DictationUpload>(DictationUpload{
                              id, std::move(body.value()), boundary, mode, focusFlag, frontmostAtStop, stopTime}),
                          false);
    });
  });
}

void AppState::reportModeUnavailable(std::uint64_t id, SayMode mode) {
  print("⚠️ " + std::string(titleOf(mode)) + " is not available yet — the recording was kept");
  phase_ = DictationPhase::idle;
  setIsUploading(false);
  alertForDictation(id, "Mode not available yet",
                    std::string(titleOf(mode)) +
                        " isn't available in this version of Quillmate yet. Switch to Dictation to transcribe "
                        "your recordings.",
                    true);
}

void AppState::reportRecordingFailed(std::uint64_t id, const std::string& error) {
  print("❌ The recording could not be sent: " + error);
  phase_ = DictationPhase::idle;
  setIsUploading(false);
  alertForDictation(id, "Recording failed", "Quillmate couldn't finish the recording. Please try again.");
}

// --- Cancel ---

void AppState::cancelRecording() {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (!weak) return;
    AppState& self = *weak;
    if (self.isRecording_) self.services_.analytics->track("Recording Cancelled");
    if (self.isUploading_) self.cancelInFlightUploads();
    // Everything still on its way belongs to an earlier dictation now.
    ++self.dictationId_;
    self.phase_ = DictationPhase::idle;
    self.setIsRecording(false);
    self.levelTimer_.cancel();
    if (self.recorder_) {
      self.services_.workQueue->async([recorder = std::move(self.recorder_)] { (void)recorder->stop(); });
    }
    if (self.ultraCapture_) {
      self.ultraCapture_ = false;
      self.services_.workQueue->async([recorder = self.services_.ultra.recorder] { recorder->cancel(); });
    }
    self.capturedTextContext_.reset();
    self.capturedTargetApplication_.reset();
    self.startContextPending_ = false;
    self.afterStartContext_ = nullptr;
    self.capturedLocalFocus_ = false;
    self.setTranscriptionResult(std::nullopt);
    self.setShowingTranscriptionResult(false);
    self.stopEscapeKeyMonitor();
    if (!self.isRecording_ && !self.isUploading_ && !self.showingTranscriptionResult_ &&
        self.windows_) {
      self.windows_->hideRecordingPanel();
    }
  });
}

}  // namespace quill
