#include "quill/ultra/ultra_mode.h"

#include "base/http_client.h"
#include "base/serial_queue.h"
#include "hearken/model_hub.h"
#include "hearken/model_runtime_switch.h"
#include "quill/ultra/local_transcription_service.h"
#include "quill/ultra/on_device_language_model.h"
#include "quill/ultra/pcm_recorder.h"
#include "quill/ultra/ultra_cleanup_service.h"
#include "quill/ultra/ultra_model_downloader.h"
#include "quill/ultra/ultra_model_manager.h"
#include "quill/ultra/ultra_models_directory.h"
#include "quill/ultra/ultra_usage_reporter.h"

namespace quill {

struct UltraMode::Pieces {
  std::shared_ptr<base::HttpClient> modelHttp = std::make_shared<base::HttpClient>();
  std::unique_ptr<PCMRecorder> recorder;
  std::unique_ptr<LocalTranscriptionService> transcription;
  std::unique_ptr<UltraCleanupService> cleanup;
  std::unique_ptr<UltraUsageReporter> usage;
  std::unique_ptr<UltraModelDownloader> downloader;
};

UltraMode::UltraMode(Config config)
    : modelsDirectory_(ultraModelsDirectory(config.environment)),
      work_(std::make_shared<base::SerialQueue>("ultra.transcription")),
      downloads_(std::make_shared<base::SerialQueue>("ultra.models")),
      timers_(std::make_shared<base::SerialQueue>("ultra.hub")),
      pieces_(std::make_unique<Pieces>()) {
  Pieces& p = *pieces_;
  p.recorder = std::make_unique<PCMRecorder>(config.audioCapture, config.log, PCMRecorder::Options{.print = config.print});

  auto runtime = hearken::selectModelRuntime(config.environment, config.developmentMode, config.log);
  auto hub = std::make_shared<hearken::ModelHub>(
      hearken::HubServices(p.modelHttp, timers_, config.log, std::move(runtime), config.environment));
  hearken::AsrManager::Services recognizer;
  recognizer.log = config.log;
  recognizer.temporaryDirectory = config.temporaryDirectory;
  recognizer.environment = config.environment;
  p.transcription = std::make_unique<LocalTranscriptionService>(
      LocalTranscriptionService::Services{modelsDirectory_, hub, std::move(recognizer)});

  p.cleanup = std::make_unique<UltraCleanupService>(config.settings, makeUnavailableLanguageModel(), config.print);
  p.usage = std::make_unique<UltraUsageReporter>(UltraUsageReporter::Services{
      config.settings, config.productHttp, config.mainQueue, config.clock, config.apiBaseURL, config.print});
  p.downloader = std::make_unique<UltraModelDownloader>(
      UltraModelDownloader::Services{p.modelHttp, modelsDirectory_, config.environment, config.print, {}});
  models_ = std::make_unique<UltraModelManager>(UltraModelManager::Services{
      modelsDirectory_, p.downloader.get(), UltraModelManager::hubDownload(hub), p.transcription.get(),
      config.mainQueue, downloads_, config.print});
}

UltraMode::~UltraMode() { shutdown(); }

UltraServices UltraMode::services() const {
  return {pieces_->recorder.get(), pieces_->transcription.get(), pieces_->cleanup.get(), pieces_->usage.get(), work_};
}

void UltraMode::shutdown() {
  // The manager cancels its download as it goes; the requests in flight end
  // with the session, then the queues drain.
  models_.reset();
  pieces_->modelHttp->shutdown();
  downloads_->shutdown();
  work_->shutdown();
  timers_->shutdown();
}

}  // namespace quill
