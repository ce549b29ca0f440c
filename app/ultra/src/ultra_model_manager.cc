#include "quill/ultra/ultra_model_manager.h"

#include <utility>

#include "base/executor.h"
#include "hearken/asr_models.h"
#include "hearken/download_error.h"
#include "quill/ultra/local_transcription_service.h"
#include "quill/ultra/ultra_model_downloader.h"
#include "quill/ultra/ultra_models_directory.h"

namespace quill {

namespace {

std::string phaseText(const hearken::DownloadPhase& phase) {
  using Kind = hearken::DownloadPhase::Kind;
  switch (phase.kind) {
    case Kind::listing:
      return "Preparing…";
    case Kind::downloading:
      if (phase.totalFiles >= 1) {
        return "Downloading " + std::to_string(phase.completedFiles) + " of " + std::to_string(phase.totalFiles) +
               " files";
      }
      return "Downloading…";
    case Kind::compiling:
      return "Optimising " + phase.modelName + " for this computer…";
  }
  return "Downloading…";
}

}  // namespace

struct UltraModelManager::Task {
  hearken::CancellationToken token;
  bool ended = false;  // main queue
};

UltraModelManager::HubDownload UltraModelManager::hubDownload(std::shared_ptr<hearken::ModelHub> hub) {
  return [hub](const std::filesystem::path& folder, const hearken::ProgressHandler& progress,
               const hearken::CancellationToken& token) {
    hearken::AsrModels::DownloadOptions options;
    options.force = false;
    options.version = hearken::AsrModelVersion::v3;
    options.encoderPrecision = hearken::ParakeetEncoderPrecision::int8;
    options.progress = progress;
    options.cancellation = token;
    hearken::AsrModels::download(*hub, folder, options);
  };
}

UltraModelManager::UltraModelManager(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  refresh();
}

UltraModelManager::~UltraModelManager() {
  if (running_) running_->token.cancel();
}

void UltraModelManager::setState(State state) {
  state_ = std::move(state);
  emit stateChanged();
}

bool UltraModelManager::canLoadModels() const {
  return !services_.transcription || services_.transcription->canLoadModels();
}

UltraModelManager::State UltraModelManager::stateFromDisk() const {
  if (!ultraModelIsInstalled(services_.modelsDirectory)) return State::notDownloaded();
  // Files that cannot be loaded are no model that is ready.
  return canLoadModels() ? State::ready() : State::failed(std::string(kModelsNotAvailable));
}

void UltraModelManager::refresh() {
  if (state_.kind == State::Kind::downloading) return;
  setState(stateFromDisk());
}

void UltraModelManager::startDownload() {
  if (state_.kind == State::Kind::downloading && running_ && !downloadTask_) {
    // Download again after Cancel, while the cancelled download is still
    // ending: the new one starts when it has ended.
    startPending_ = true;
    return;
  }
  if (state_.kind == State::Kind::downloading || state_.kind == State::Kind::ready) return;
  if (!canLoadModels()) {
    // Nothing downloaded could be used: said at once, nothing fetched.
    printLine(services_.print, "⚠️ [Ultra] Download skipped: " + std::string(kModelsNotAvailable));
    setState(State::failed(std::string(kModelsNotAvailable)));
    return;
  }
  setState(State::downloading(0, "Preparing…"));
  if (running_) {
    startPending_ = true;  // once the cancelled download has ended
    return;
  }
  launch();
}

void UltraModelManager::cancelDownload() {
  if (!downloadTask_) return;
  downloadTask_->token.cancel();
  downloadTask_.reset();
}

void UltraModelManager::deleteModel() {
  if (downloadTask_) downloadTask_->token.cancel();
  downloadTask_.reset();
  startPending_ = false;
  if (running_) {
    // The files go once the download has stopped writing them.
    deletionPending_ = true;
    setState(State::notDownloaded());
    return;
  }
  removeModelFiles();
}

void UltraModelManager::removeModelFiles() {
  if (auto removed = deleteUltraModels(services_.modelsDirectory); !removed.ok()) {
    setState(State::failed("Couldn't delete the model files: " + removed.error().message));
    return;
  }
  LocalTranscriptionService* transcription = services_.transcription;
  if (transcription) services_.work->async([transcription] { transcription->unloadModel(); });
  setState(State::notDownloaded());
}

void UltraModelManager::launch() {
  auto task = std::make_shared<Task>();
  downloadTask_ = task;
  running_ = task;
  // The work queue sees a copy of the services and reaches the manager only
  // through the main queue, while it is alive.
  services_.work->async([this, alive = std::weak_ptr<const bool>(alive_), services = services_, task] {
    const auto report = [this, alive, main = services.mainQueue, task](double fraction, std::string detail) {
      main->async([this, alive, task, fraction, detail = std::move(detail)]() mutable {
        if (!alive.expired()) applyProgress(task, fraction, std::move(detail));
      });
    };
    auto [outcome, message] = runRoads(services, task->token, report);
    services.mainQueue->async([this, alive, task, outcome = outcome, message = std::move(message)] {
      if (!alive.expired()) taskEnded(task, outcome, message);
    });
  });
}

void UltraModelManager::applyProgress(const std::shared_ptr<Task>& task, double fraction, std::string detail) {
  // A cancelled download's reports still count while the state is
  // "downloading" (until it has ended); a finished one's never come later.
  if (task != running_ || state_.kind != State::Kind::downloading) return;
  setState(State::downloading(fraction, std::move(detail)));
}

std::pair<UltraModelManager::Outcome, std::string> UltraModelManager::runRoads(
    const Services& services, const hearken::CancellationToken& token,
    const std::function<void(double, std::string)>& report) {
  try {
    services.downloader->download([&](double fraction, const std::string& detail) { report(fraction, detail); },
                                  token);
  } catch (...) {
    if (token.isCancelled()) return {Outcome::cancelled, {}};
    printLine(services.print, "⚠️ [Ultra] CDN download failed (" + hearken::describe(std::current_exception()) +
                                  ") — falling back to HuggingFace");
    try {
      services.hubDownload(ultraModelFolder(services.modelsDirectory),
                           [&](const hearken::DownloadProgress& progress) {
                             report(progress.fractionCompleted, phaseText(progress.phase));
                           },
                           token);
    } catch (...) {
      if (token.isCancelled()) return {Outcome::cancelled, {}};
      return {Outcome::failed, hearken::describe(std::current_exception())};
    }
  }
  if (token.isCancelled()) return {Outcome::cancelled, {}};
  report(1.0, "Optimising for this computer…");
  // Loads and prepares the model; only the presence check decides.
  if (services.transcription) (void)services.transcription->loadModelIfNeeded();
  return {Outcome::succeeded, {}};
}

void UltraModelManager::taskEnded(const std::shared_ptr<Task>& task, Outcome outcome, const std::string& message) {
  task->ended = true;
  if (running_ == task) running_.reset();
  if (deletionPending_) {
    deletionPending_ = false;
    const bool restart = startPending_;
    startPending_ = false;
    removeModelFiles();
    if (restart && state_.kind == State::Kind::notDownloaded) {
      setState(State::downloading(0, "Preparing…"));
      launch();
    }
    return;
  }
  switch (outcome) {
    case Outcome::cancelled:
      if (downloadTask_ == task) downloadTask_.reset();
      setState(stateFromDisk());
      break;
    case Outcome::failed:
      setState(State::failed(message));
      break;
    case Outcome::succeeded:
      setState(ultraModelIsInstalled(services_.modelsDirectory)
                   ? State::ready()
                   : State::failed("The download finished but some model files are missing."));
      break;
  }
  // Download was chosen again after Cancel while this one was ending.
  if (std::exchange(startPending_, false) &&
      (state_.kind == State::Kind::notDownloaded || state_.kind == State::Kind::failed)) {
    setState(State::downloading(0, "Preparing…"));
    launch();
  }
}

}  // namespace quill
