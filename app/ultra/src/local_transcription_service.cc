#include "quill/ultra/local_transcription_service.h"

#include "base/text.h"
#include "hearken/asr_models.h"
#include "hearken/model_hub.h"
#include "hearken/tdt_decoder_state.h"
#include "quill/ultra/ultra_models_directory.h"

namespace quill {

namespace {

UltraError engineError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return UltraError::engine(e.what());
  } catch (...) {
    return UltraError::engine("Unknown error");
  }
}

}  // namespace

struct LocalTranscriptionService::LoadAttempt {
  bool ended = false;
  std::optional<UltraError> error;
};

LocalTranscriptionService::LocalTranscriptionService(Services services) : services_(std::move(services)) {}

LocalTranscriptionService::~LocalTranscriptionService() = default;

std::shared_ptr<hearken::AsrManager> LocalTranscriptionService::loadRecognizer() const {
  hearken::AsrModels::LoadOptions options;
  options.version = hearken::AsrModelVersion::v3;
  options.encoderPrecision = hearken::ParakeetEncoderPrecision::int8;  // "Encoder.mlmodelc"
  auto models = hearken::AsrModels::load(*services_.hub, ultraModelFolder(services_.modelsDirectory), options);
  return hearken::AsrManager::create(hearken::ASRConfig::defaultConfig(), std::move(models), services_.recognizer);
}

bool LocalTranscriptionService::canLoadModels() const { return services_.hub->session().runtime().available(); }

base::Result<void, UltraError> LocalTranscriptionService::loadModelIfNeeded() {
  std::unique_lock lock(mutex_);
  if (manager_) return {};
  if (auto joined = loadInFlight_) {
    loadEnded_.wait(lock, [&] { return joined->ended; });
    if (joined->error) return base::failure(*joined->error);
    if (manager_) return {};
    return base::failure(UltraError::modelsUnavailable());  // unloaded while it loaded
  }
  auto attempt = std::make_shared<LoadAttempt>();
  loadInFlight_ = attempt;
  const std::uint64_t generation = generation_;
  lock.unlock();

  std::shared_ptr<hearken::AsrManager> manager;
  std::optional<UltraError> error;
  if (!ultraModelIsInstalled(services_.modelsDirectory) || !services_.hub->session().runtime().available()) {
    error = UltraError::modelsUnavailable();
  } else {
    try {
      manager = loadRecognizer();
    } catch (...) {
      error = engineError(std::current_exception());
    }
  }

  lock.lock();
  const bool current = generation == generation_;
  if (!error && current) manager_ = std::move(manager);
  if (!error && !current) error = UltraError::modelsUnavailable();
  attempt->error = error;
  attempt->ended = true;
  if (loadInFlight_ == attempt) loadInFlight_.reset();
  loadEnded_.notify_all();
  if (error) return base::failure(*error);
  return {};
}

base::Result<std::string, UltraError> LocalTranscriptionService::transcribe(std::vector<float> samples) {
  if (samples.empty()) return base::failure(UltraError::nothingRecorded());
  if (auto loaded = loadModelIfNeeded(); !loaded.ok()) return base::failure(loaded.error());
  std::shared_ptr<hearken::AsrManager> manager;
  {
    std::lock_guard lock(mutex_);
    manager = manager_;
  }
  if (!manager) return base::failure(UltraError::modelsUnavailable());
  try {
    hearken::TdtDecoderState state(manager->decoderLayerCount());
    const hearken::ASRResult result = manager->transcribe(std::move(samples), state);
    return std::string(base::text::trim(result.text, base::text::TrimSet::whitespaceAndNewlines));
  } catch (...) {
    return base::failure(engineError(std::current_exception()));
  }
}

void LocalTranscriptionService::unloadModel() {
  std::shared_ptr<hearken::AsrManager> released;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    released = std::move(manager_);
    // Later callers start a load of their own instead of joining one that
    // will install nothing.
    loadInFlight_.reset();
  }
  // A transcription in flight keeps its own reference; the last one frees.
}

bool LocalTranscriptionService::isLoaded() const {
  std::lock_guard lock(mutex_);
  return manager_ != nullptr;
}

}  // namespace quill
