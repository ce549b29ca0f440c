#pragma once
// UltraMode: the on-device mode's services as the application runs them:
// the microphone recorder, the local transcription service over the model
// runtime of this machine, the clean-up, the usage reporter, the model
// archive downloader and the model manager, with the queues they block on.
//
// This machine has no runtime for the compiled speech models, so the
// transcription reports the models unavailable; a development run may
// select the scripted test runtime (HEARKEN_MODEL_RUNTIME=scripted).
//
// Built and destroyed on the main thread; shutdown() first lets the work in
// flight end (its results reach the main queue no more).

#include <filesystem>
#include <memory>
#include <string>

#include "hearken/environment.h"
#include "quill/ultra/line_printer.h"
#include "quill/ultra/ultra_services.h"

namespace base {
class Clock;
class Executor;
class HttpClient;
class SerialQueue;
}  // namespace base
namespace platform {
class AudioCapture;
class SettingsStore;
class SystemLog;
}  // namespace platform

namespace quill {

class UltraModelDownloader;
class UltraModelManager;

class UltraMode {
 public:
  struct Config {
    std::shared_ptr<platform::AudioCapture> audioCapture;
    std::shared_ptr<platform::SystemLog> log;
    std::shared_ptr<platform::SettingsStore> settings;
    // The product API's session and origin (usage uploads).
    base::HttpClient* productHttp = nullptr;
    std::string apiBaseURL;
    base::Executor* mainQueue = nullptr;
    const base::Clock* clock = nullptr;
    LinePrinter print;
    hearken::Environment environment = hearken::processEnvironment();
    bool developmentMode = false;
    // Private folder for the recognizer's temporary files.
    std::filesystem::path temporaryDirectory;
  };

  explicit UltraMode(Config config);
  ~UltraMode();
  UltraMode(const UltraMode&) = delete;
  UltraMode& operator=(const UltraMode&) = delete;

  UltraServices services() const;
  UltraModelManager& models() const { return *models_; }
  const std::filesystem::path& modelsDirectory() const { return modelsDirectory_; }

  // Cancels a download and waits for the work queues to drain.
  void shutdown();

 private:
  struct Pieces;
  std::filesystem::path modelsDirectory_;
  std::shared_ptr<base::SerialQueue> work_;       // transcription and clean-up
  std::shared_ptr<base::SerialQueue> downloads_;  // the model manager's roads
  std::shared_ptr<base::SerialQueue> timers_;     // the model hub's timers
  std::unique_ptr<Pieces> pieces_;
  std::unique_ptr<UltraModelManager> models_;
};

}  // namespace quill
