// Downloading a model set: fetch the version's repository, check and compile
// every model of the set once (from one copy, recovered as a whole), and
// make sure the vocabulary is there.
#include "asr_model_set_loads.h"
#include "base/safe_file.h"
#include "hearken/asr_models.h"
#include "hearken/model_folder_lock.h"
#include "hearken/ml_model_configuration_utils.h"
#include "hearken/model_hub.h"

namespace hearken {

namespace fs = std::filesystem;

namespace {

std::vector<detail::ModelEntry> downloadEntries(AsrModelVersion version, ParakeetEncoderPrecision precision) {
  const auto units = AsrModels::defaultConfiguration().computeUnits;
  std::vector<detail::ModelEntry> entries{{AsrModelVersionInfo::preprocessorFile(version), units}};
  if (auto encoder = AsrModelVersionInfo::encoderFile(version, precision)) entries.push_back({*encoder, units});
  entries.push_back({AsrModelVersionInfo::decoderFile(version), units});
  entries.push_back({AsrModelVersionInfo::jointFile(version), units});
  return entries;
}

}  // namespace

fs::path AsrModels::download(ModelHub& hub, const std::optional<fs::path>& folder, const DownloadOptions& options) {
  const AppLogger logger = hub.session().makeLogger("AsrModels");
  const AsrModelVersion version = options.version;
  const fs::path target = folder.value_or(defaultCacheDirectory(version, hub.registry().environment()));
  logger.info("Downloading ASR models to: " + target.string());
  if (!hub.session().runtime().available()) {
    // Nothing fetched could be loaded here: the caller's "models not
    // available" road, at once and without a byte transferred.
    throw ModelRuntimeError(base::Error{"modelLoad", "models not available: no model runtime on this machine"});
  }
  const fs::path models = modelFolder(target, version);
  const fs::path parent = models.parent_path();

  ModelFolderLock lock(models, logger);
  if (options.force) {
    // The version's own folder, never the one the caller named; a link is
    // removed itself, not what it points to.
    std::error_code error;
    if (fs::exists(fs::symlink_status(models, error))) fs::remove_all(models);
  } else if (modelsExist(target, version, options.encoderPrecision)) {
    logger.info("ASR models already present at: " + target.string());
    return target;
  }
  const detail::SetLoader loader{hub, version, options.encoderPrecision, parent, options.progress,
                                 options.cancellation};
  const auto entries = downloadEntries(version, options.encoderPrecision);
  hub.withCacheRecovery(AsrModelVersionInfo::repo(version), parent, [&] { loader.load(entries); });
  ensureVocabularyFile(hub, version, target, options.cancellation);
  logger.info("Successfully downloaded ASR models");
  return target;
}

AsrModels AsrModels::downloadAndLoad(ModelHub& hub, const std::optional<fs::path>& folder,
                                     const LoadOptions& options) {
  DownloadOptions download;
  download.version = options.version;
  download.encoderPrecision = options.encoderPrecision;
  download.progress = options.progress;
  download.cancellation = options.cancellation;
  const fs::path target = AsrModels::download(hub, folder, download);
  return load(hub, target, options);
}

void AsrModels::ensureVocabularyFile(ModelHub& hub, AsrModelVersion version, const fs::path& target,
                                     const CancellationToken& token) {
  const std::string name = AsrModelVersionInfo::vocabularyFile(version);
  const fs::path file = modelFolder(target, version) / name;
  std::error_code error;
  if (fs::exists(file, error)) return;
  const AppLogger logger = hub.session().makeLogger("AsrModels");
  logger.info("Vocabulary " + name + " missing after model download; fetching directly");
  const std::string url = hub.registry().resolveModel(RepoInfo::remotePath(AsrModelVersionInfo::repo(version)), name);
  const std::string data = hub.fetchFile(url, name, 4, 1.0, token);
  fs::create_directories(file.parent_path());
  if (auto written = base::replaceAtomically(file, data, 0644); !written) {
    throw fs::filesystem_error(written.error().message, file,
                               std::error_code(written.error().errorNumber, std::generic_category()));
  }
  logger.info("Downloaded vocabulary " + name + " (" + std::to_string(data.size() / 1024) + " KB)");
}

}  // namespace hearken
