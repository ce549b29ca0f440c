#pragma once
// LocalTranscriptionService: turns the 16 kHz mono samples of one dictation
// into text on this computer. It loads the speech recognizer from the
// installed model folder the first time it is needed and keeps it for the
// rest of the process, until unloadModel() (after the model was deleted).
//
// Threads. Every operation may be called from any thread; loading and
// transcribing block the calling thread (call them from a background queue,
// never the main thread). Callers that ask for a load while one is in
// flight wait for that one instead of loading again. A load that finishes
// after unloadModel() installs nothing, so a deleted model never comes back
// from a load that started before the deletion. Transcriptions each use a
// decoder state of their own; the recognizer runs them one at a time.
//
// A machine without a model runtime (the shipped Linux build) reports the
// models unavailable, like a missing model folder, and never tries a load.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "hearken/asr_manager.h"
#include "quill/ultra/ultra_error.h"

namespace hearken {
class ModelHub;
}

namespace quill {

class LocalTranscriptionService {
 public:
  struct Services {
    // The models directory (ultraModelsDirectory()).
    std::filesystem::path modelsDirectory;
    // Loads the model set through its model runtime. Required.
    std::shared_ptr<hearken::ModelHub> hub;
    // What the recognizer works with (logs, executors, clock).
    hearken::AsrManager::Services recognizer;
  };

  explicit LocalTranscriptionService(Services services);
  ~LocalTranscriptionService();
  LocalTranscriptionService(const LocalTranscriptionService&) = delete;
  LocalTranscriptionService& operator=(const LocalTranscriptionService&) = delete;

  // Makes sure the recognizer is loaded. modelsUnavailable when the model
  // folder is missing or incomplete, or the machine has no model runtime;
  // the speech engine's own failures as `engine`.
  base::Result<void, UltraError> loadModelIfNeeded();

  // The transcript of `samples` (mono, 16000 Hz) without white space at its
  // ends. nothingRecorded for no samples (checked before anything else);
  // then the failures of loadModelIfNeeded() and of the recognizer.
  base::Result<std::string, UltraError> transcribe(std::vector<float> samples);

  // Releases the recognizer and the model set; the next call loads again.
  // Never waits for a load or a transcription in flight.
  void unloadModel();

  bool isLoaded() const;
  // Whether this machine has a model runtime, without which no model loads
  // (and no download is of use).
  bool canLoadModels() const;

 private:
  struct LoadAttempt;
  // Loads without touching the state; throws what the engine throws.
  std::shared_ptr<hearken::AsrManager> loadRecognizer() const;

  const Services services_;
  mutable std::mutex mutex_;
  std::condition_variable loadEnded_;
  std::shared_ptr<hearken::AsrManager> manager_;
  std::shared_ptr<LoadAttempt> loadInFlight_;
  // Advanced by every unload; a load installs only into its own generation.
  std::uint64_t generation_ = 0;
};

}  // namespace quill
