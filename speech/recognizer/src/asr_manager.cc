#include "hearken/asr_manager.h"

#include "base/runtime_dir.h"
#include "base/serial_queue.h"

namespace hearken {

namespace {

std::shared_ptr<MLArrayCache> processArrayCache() {
  static const auto cache = std::make_shared<MLArrayCache>();
  return cache;
}

// Chunk tasks never wait on other work, so a small dedicated pool cannot
// deadlock, whatever thread the transcriptions come from.
std::shared_ptr<base::Executor> processChunkExecutor() {
  static const auto pool = std::make_shared<base::ThreadPool>(4);
  return pool;
}

std::shared_ptr<base::Executor> processBackground() {
  return std::shared_ptr<base::Executor>(&base::ThreadPool::shared(), [](base::Executor*) {});
}

}  // namespace

AsrManager::AsrManager(PrivateTag, ASRConfig config, Services services, bool primary)
    : logger_(services.log, "ASR"),
      config_(std::move(config)),
      services_(std::move(services)),
      arrayCache_(services_.arrayCache ? services_.arrayCache : processArrayCache()),
      chunkExecutor_(services_.chunkExecutor ? services_.chunkExecutor : processChunkExecutor()),
      background_(services_.background ? services_.background : processBackground()),
      audioConverter_(services_.log, 16000, false) {
  if (!primary) return;
  background_->async([cache = arrayCache_] {
    cache->prewarm({{{1, 240000}, platform::TensorDataType::float32},
                    {{1}, platform::TensorDataType::int32},
                    {{2, 1, 640}, platform::TensorDataType::float32}});
  });
  progressEmitter_.startSession();
}

AsrManager::~AsrManager() = default;

std::shared_ptr<AsrManager> AsrManager::create(ASRConfig config, std::optional<AsrModels> models, Services services) {
  auto manager = std::make_shared<AsrManager>(PrivateTag{}, std::move(config), std::move(services), true);
  if (models) manager->install(std::move(*models));
  return manager;
}

std::shared_ptr<AsrManager> AsrManager::makeWorker() const {
  auto models = asrModels();
  if (!models) return nullptr;
  auto worker = std::make_shared<AsrManager>(PrivateTag{}, config_, services_, false);
  std::lock_guard lock(worker->stateMutex_);
  worker->models_ = std::move(models);
  worker->vocabulary_ = worker->models_->vocabulary;
  return worker;
}

void AsrManager::install(AsrModels models) {
  auto installed = std::make_shared<const AsrModels>(std::move(models));
  std::lock_guard lock(stateMutex_);
  models_ = installed;
  vocabulary_ = installed->vocabulary ? installed->vocabulary : std::make_shared<const Vocabulary>();
}

void AsrManager::loadModels(AsrModels models) {
  logger_.info("Loading AsrManager with provided models");
  install(std::move(models));
  logger_.info("AsrManager loaded successfully with provided models");
}

std::shared_ptr<const AsrModels> AsrManager::asrModels() const {
  std::lock_guard lock(stateMutex_);
  return models_;
}

std::shared_ptr<const Vocabulary> AsrManager::vocabulary() const {
  std::lock_guard lock(stateMutex_);
  return vocabulary_;
}

bool AsrManager::isAvailable() const {
  const auto models = asrModels();
  if (!models || !models->decoder || !models->joint || !models->preprocessor) return false;
  return models->version == AsrModelVersion::tdtCtc110m || models->encoder != nullptr;
}

int AsrManager::decoderLayerCount() const {
  const auto models = asrModels();
  return models ? AsrModelVersionInfo::decoderLayers(models->version) : 2;
}

std::shared_ptr<ProgressStream> AsrManager::transcriptionProgressStream() { return progressEmitter_.startSession(); }

void AsrManager::emptyArrayCacheLater() const {
  background_->async([cache = arrayCache_] { cache->clear(); });
}

void AsrManager::reset() { emptyArrayCacheLater(); }

void AsrManager::cleanup() {
  {
    std::lock_guard lock(stateMutex_);
    models_.reset();
  }
  emptyArrayCacheLater();
  logger_.info("AsrManager resources cleaned up");
}

std::filesystem::path AsrManager::temporaryDirectory() const {
  if (!services_.temporaryDirectory.empty()) return services_.temporaryDirectory;
  auto directory = base::privateRuntimeDir("hearken");
  if (!directory) {
    throw std::filesystem::filesystem_error(directory.error().message,
                                            std::error_code(directory.error().errorNumber, std::generic_category()));
  }
  return directory.value();
}

}  // namespace hearken
