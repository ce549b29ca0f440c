// AppState's road of the on-device mode `ultra`: the recording runs on the
// on-device recorder, its samples are transcribed and cleaned on this
// computer, the result is inserted like a server dictation's, and a usage
// entry is queued and sent. Nothing of the audio is written or uploaded.
//
// The recorder is touched on the work queue only; the transcription and the
// clean-up block, so they run on the on-device mode's own queue. Every step
// that comes back to the main queue carries its dictation's id and is
// dropped when that dictation was cancelled or a newer one began.

#include "base/executor.h"
#include "base/text.h"
#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/core/context_service.h"
#include "quill/core/app_windows.h"
#include "quill/ultra/local_transcription_service.h"
#include "quill/ultra/pcm_recorder.h"
#include "quill/ultra/transcript_text_filter.h"
#include "quill/ultra/ultra_cleanup_service.h"
#include "quill/ultra/ultra_error.h"
#include "quill/ultra/ultra_usage_reporter.h"

namespace quill {

namespace {

// What a transcription and its clean-up give back to the main queue.
struct UltraOutcome {
  base::Result<std::string, UltraError> transcript = std::string();
  base::MonotonicTime cleanupStart;
  std::string cleaned;
};

}  // namespace

// --- Start ---

void AppState::startUltraRecording(std::uint64_t id) {
  QPointer<AppState> weak(this);
  ContextService* context = services_.contextService;
  PCMRecorder* recorder = services_.ultra.recorder;
  base::Executor* main = services_.mainQueue;
  services_.workQueue->async([weak, id, context, recorder, main] {
    const bool focused = context->hasFocusedTextInput();
    base::Status started = recorder->start();
    main->async([weak, id, focused, started, recorder] {
      if (weak && weak->isCurrentDictation(id)) return weak->ultraCaptureReady(id, focused, started);
      // Cancelled while capture began: nothing of it is kept.
      if (weak && started.ok()) weak->services_.workQueue->async([recorder] { recorder->cancel(); });
    });
  });
}

void AppState::ultraCaptureReady(std::uint64_t id, bool focused, const base::Status& started) {
  capturedTextContext_.reset();
  capturedLocalFocus_ = focused;
  if (focused && services_.workspace) capturedTargetApplication_ = services_.workspace->frontmostApplication();
  print("Current keyboard language: " + currentLocale_);
  if (!started.ok()) {
    phase_ = DictationPhase::idle;
    print("Failed to start recording: " + started.error().message);
    PCMRecorder* recorder = services_.ultra.recorder;
    services_.workQueue->async([recorder] { recorder->cancel(); });
    showAlert("Couldn't start recording",
              "Quillmate couldn't open the microphone for Ultra. Try again, or switch to another mode.", false);
    return;
  }
  ultraCapture_ = true;
  captureStarted(id, nullptr);
}

// --- Stop ---

void AppState::finishUltraRecording(std::uint64_t id, double duration) {
  ultraCapture_ = false;
  phase_ = DictationPhase::capturing;
  const base::MonotonicTime stopTime = services_.clock->monotonicNow();
  const auto frontmost = services_.workspace ? services_.workspace->frontmostApplication() : std::nullopt;
  QPointer<AppState> weak(this);
  PCMRecorder* recorder = services_.ultra.recorder;
  ContextService* context = services_.contextService;
  base::Executor* main = services_.mainQueue;
  services_.workQueue->async([weak, id, recorder, context, main, stopTime, duration, frontmost] {
    auto samples = recorder->stopAndTakeSamples();
    const bool focusNow = samples.ok() && !samples.value().empty() && context->hasFocusedTextInput();
    main->async([weak, id, samples = std::move(samples), focusNow, stopTime, duration, frontmost]() mutable {
      if (weak && weak->isCurrentDictation(id)) {
        weak->ultraSamplesTaken(id, std::move(samples), focusNow, stopTime, duration, frontmost);
      }
    });
  });
}

void AppState::ultraSamplesTaken(std::uint64_t id, base::Result<std::vector<float>> samples, bool focusNow,
                                 base::MonotonicTime stopTime, double duration,
                                 const std::optional<platform::RunningApplication>& frontmostAtStop) {
  if (!samples.ok()) {
    phase_ = DictationPhase::idle;
    abandonUltraDictation("Couldn't finalise the recording: " + samples.error().message);
    showAlert("Dictation failed", "Quillmate couldn't process the audio. Please try again.", false);
    return;
  }
  if (samples.value().empty()) {
    phase_ = DictationPhase::idle;
    return abandonUltraDictation("Nothing was captured — ignoring");
  }

  // The focus found at the start still counts when the same application
  // (or, with no target kept, none) is in front at the stop.
  bool focusFlag = focusNow;
  bool retained = false;
  if (capturedLocalFocus_ && !focusNow) {
    if (capturedTargetApplication_) {
      retained = frontmostAtStop && frontmostAtStop->pid == capturedTargetApplication_->pid;
    } else {
      retained = !frontmostAtStop;
    }
    focusFlag = retained;
  }
  if (retained) {
    print("⏱ [Latency] Focus unavailable at stop — using retained focus for " +
          (frontmostAtStop && !frontmostAtStop->name.empty() ? frontmostAtStop->name : std::string("target app")));
  }
  phase_ = DictationPhase::processing;
  setIsUploading(true);
  runUltraDictation(id, std::move(samples.value()), currentRecordingLocale_, stopTime, duration, focusFlag,
                    frontmostAtStop);
}

void AppState::runUltraDictation(std::uint64_t id, std::vector<float> samples, std::optional<std::string> locale,
                                 base::MonotonicTime stopTime, double duration, bool focusFlag,
                                 std::optional<platform::RunningApplication> frontmostAtStop) {
  QPointer<AppState> weak(this);
  const UltraServices ultra = services_.ultra;
  const base::Clock* clock = services_.clock;
  base::Executor* main = services_.mainQueue;
  ultra.work->async([weak, id, ultra, clock, main, samples = std::move(samples), locale = std::move(locale), stopTime,
                     duration, focusFlag, frontmostAtStop]() mutable {
    auto outcome = std::make_shared<UltraOutcome>();
    outcome->transcript = ultra.transcription->transcribe(std::move(samples));
    outcome->cleanupStart = clock->monotonicNow();
    if (outcome->transcript.ok()) {
      const std::string& text = outcome->transcript.value();
      // Without an on-device language model the filter is all there is.
      outcome->cleaned = ultra.cleanup && ultra.cleanup->isSupported()
                             ? ultra.cleanup->cleanUp(text, locale)
                             : TranscriptTextFilter::clean(
                                   base::text::trim(text, base::text::TrimSet::whitespaceAndNewlines), locale);
    }
    main->async([weak, id, outcome, stopTime, duration, focusFlag, frontmostAtStop] {
      if (!weak || !weak->isCurrentDictation(id)) return;
      AppState& self = *weak;
      self.phase_ = DictationPhase::idle;
      if (!outcome->transcript.ok()) {
        self.setIsUploading(false);
        return self.showUltraFailureAlert(outcome->transcript.error());
      }
      self.setIsUploading(false);
      const auto since = [&](base::MonotonicTime from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(from - stopTime).count();
      };
      const std::int64_t total = self.millisecondsSince(stopTime);
      self.print("⏱ [Latency] Ultra transcribed in " + std::to_string(since(outcome->cleanupStart)) +
                 "ms, cleaned by " + std::to_string(total) + "ms");
      const std::string& text = outcome->cleaned;
      if (text.empty()) return self.print("⚠️ [Ultra] Empty transcript — nothing to insert");
      self.services_.analytics->trackLocalDictationCompleted(text, duration, total);
      self.insertResult(text, SayMode::ultra, focusFlag, frontmostAtStop, stopTime);
      if (self.services_.ultra.usage) self.services_.ultra.usage->enqueue(text, duration);
      self.services_.mainQueue->async([weak] {
        if (weak) weak->flushPendingUltraUsage();
      });
    });
  });
}

void AppState::abandonUltraDictation(const std::string& reason) {
  print("⚠️ [Ultra] " + reason);
  stopEscapeKeyMonitor();
  if (isRecording_ || showingTranscriptionResult_) return;
  if (windows_) windows_->hideRecordingPanel();
}

void AppState::showUltraFailureAlert(const UltraError& error) {
  print("⚠️ [Ultra] Transcription failed: " + error.description);
  services_.analytics->trackDictationFailed("UltraError");
  if (error.kind == UltraError::Kind::modelsUnavailable) {
    return showAlert("Ultra isn't ready",
                     "The on-device speech model still needs to be downloaded. Open Settings → Ultra to finish "
                     "setting it up.",
                     true);
  }
  showAlert("Dictation failed",
            "Quillmate couldn't transcribe that on this computer. Please try again, or switch to another mode.",
            false);
}

// --- Usage and the model ---

void AppState::flushPendingUltraUsage() {
  UltraUsageReporter* usage = services_.ultra.usage;
  if (!usage || usage->loadPending().empty()) return;
  QPointer<AppState> weak(this);
  refreshTokenIfNeeded(false, [weak, usage](bool usable) {
    if (!weak || !usable || !weak->accessToken_) return;
    usage->flush(*weak->accessToken_, [weak](std::size_t accepted) {
      // The account shows the new total once the server took entries.
      if (weak && accepted > 0) weak->fetchUsageStats([](const base::Result<UsageStatsResponse>&) {});
    });
  });
}

void AppState::preloadUltraModelIfNeeded() {
  if (selectedMode_ != SayMode::ultra || !ultraAvailable()) return;
  QPointer<AppState> weak(this);
  LocalTranscriptionService* transcription = services_.ultra.transcription;
  base::Executor* main = services_.mainQueue;
  services_.ultra.work->async([weak, transcription, main] {
    auto loaded = transcription->loadModelIfNeeded();
    main->async([weak, loaded] {
      if (!weak) return;
      if (loaded.ok()) return weak->print("✅ [Ultra] Speech model ready");
      weak->print("⚠️ [Ultra] Preload skipped: " + loaded.error().description);
    });
  });
}

}  // namespace quill
