// Model preparation: make sure the compiled models are cached (downloading
// the repository when any is missing), check and load each one, and recover
// once from a broken cache.
#include <algorithm>
#include <cstdio>

#include "base/clock.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/ml_model_configuration_utils.h"
#include "hearken/model_hub.h"
#include "hearken/model_names.h"
#include "hearken/retry_policy.h"

namespace hearken {

namespace fs = std::filesystem;

void ModelHub::validateModelArtifact(const fs::path& url, const std::string& name) {
  std::error_code error;
  const auto status = fs::symlink_status(url, error);
  if (!fs::exists(status)) {
    throw DomainError(errordomain::file, filecode::noSuchFile, "Model file not found: " + name, url.string());
  }
  if (!fs::is_directory(status)) {
    throw DomainError(errordomain::file, filecode::readCorruptFile, "Model path is not a directory: " + name,
                      url.string());
  }
  if (!fs::exists(fs::symlink_status(url / "coremldata.bin", error))) {
    session_.logger().error("Missing coremldata.bin in " + name);
    throw DomainError(errordomain::file, filecode::readCorruptFile, "Missing coremldata.bin in model: " + name,
                      (url / "coremldata.bin").string());
  }
}

void ModelHub::deleteCorruptedCache(const fs::path& folder, const fs::path& modelsRoot) {
  const auto relative = folder.lexically_normal().lexically_relative(modelsRoot.lexically_normal());
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") {
    session_.logger().warning("Failed to delete cache: " + folder.string() + " is not inside " + modelsRoot.string());
    return;
  }
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) return;
  fs::remove_all(folder, error);  // removes links themselves, never what they point to
  if (!error) {
    session_.logger().info("Successfully deleted corrupted cache at " + folder.string());
    return;
  }
  session_.logger().warning("Failed to delete cache: " + error.message());
  session_.logger().info("Will attempt to overwrite during re-download");
}

LoadedModels ModelHub::loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames,
                                      const fs::path& directory, platform::ComputeUnits computeUnits,
                                      const std::optional<std::string>& variant, const ProgressHandler& progress,
                                      const CancellationToken& token) {
  const AppLogger& logger = session_.logger();
  session_.reporter().logOnce(logger);
  fs::create_directories(directory);
  const std::string folderName = RepoInfo::folderName(repo);
  const fs::path repoFolder = directory / folderName;
  const NameSet required = ModelNames::requiredModelNames(repo, variant);
  std::set<std::string> extra;
  for (const auto& name : modelNames) {
    if (!required.count(name)) extra.insert(name);
  }
  std::vector<std::string> missing;
  std::set<std::string> wanted = required;
  wanted.insert(extra.begin(), extra.end());
  for (const auto& name : wanted) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(repoFolder / name, error))) missing.push_back(name);
  }
  if (missing.empty()) {
    logger.info("Found " + folderName + " locally, no download needed");
    if (progress) progress({0.5, DownloadPhase::downloading(0, 0)});
  } else if (session_.offlineMode()) {
    std::string list = "[";
    for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", \"" : "\"") + missing[i] + "\"";
    logger.error("Offline mode: required models missing at " + repoFolder.string() + ": " + list + "]");
    throw DownloadError::modelMissing(folderName, missing);
  } else {
    logger.info("Models not found in cache at " + repoFolder.string());
    // The transfers take the lower half; loading the models below the upper.
    DownloadUtils::downloadRepo(session_, repo, directory, variant, extra, ProgressReporter{progress, 0.5},
                                std::nullopt, token);
  }

  const auto configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
  LoadedModels models;
  const std::size_t n = modelNames.size();
  for (std::size_t i = 0; i < n; ++i) {
    token.throwIfCancelled();
    const std::string& name = modelNames[i];
    const fs::path url = repoFolder / name;
    validateModelArtifact(url, name);
    if (progress) progress({0.5 + 0.5 * static_cast<double>(i) / static_cast<double>(n), DownloadPhase::compiling(name)});
    const auto start = base::Clock::system().monotonicNow();
    auto model = session_.runtime().load(url, configuration);
    const auto elapsed = std::chrono::duration<double, std::milli>(base::Clock::system().monotonicNow() - start);
    if (!model) throw ModelRuntimeError(model.error());
    models[name] = std::move(model).value();
    char milliseconds[32];
    std::snprintf(milliseconds, sizeof milliseconds, "%.2f", elapsed.count());
    logger.info("Compiled model " + name + " in " + milliseconds + " ms :: " + SystemInfo::summary());
  }
  if (progress) progress({1.0, DownloadPhase::compiling("")});
  return models;
}

void ModelHub::withCacheRecovery(Repo repo, const fs::path& directory, const std::function<void()>& attempt) {
  const AppLogger& logger = session_.logger();
  session_.reporter().logOnce(logger);
  try {
    attempt();
    return;
  } catch (...) {
    const auto error = std::current_exception();
    if (session_.offlineMode()) {
      logger.warning("Offline mode: load failed and re-download blocked. " + describe(error));
      throw;
    }
    if (RetryPolicy::isCancellation(error)) {
      logger.info("Load cancelled; preserving model cache. " + describe(error));
      throw;
    }
    if (!session_.runtime().available()) {
      // Without a model runtime no load can succeed: the cache is not to blame.
      logger.warning("No model runtime on this machine; preserving model cache. " + describe(error));
      throw;
    }
    logger.warning("First load failed: " + describe(error));
  }
  logger.info("Deleting cache and re-downloading\u2026");
  deleteCorruptedCache(directory / RepoInfo::folderName(repo), directory);
  attempt();
}

LoadedModels ModelHub::loadModels(Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                                  platform::ComputeUnits computeUnits, const std::optional<std::string>& variant,
                                  const ProgressHandler& progress, const CancellationToken& token) {
  LoadedModels models;
  withCacheRecovery(repo, directory, [&] {
    models = loadModelsOnce(repo, modelNames, directory, computeUnits, variant, progress, token);
  });
  return models;
}

void ModelHub::clearCache(Repo repo, const fs::path& directory) {
  std::error_code ignored;
  fs::remove_all(directory / RepoInfo::folderName(repo), ignored);
}

void ModelHub::clearAllCaches() {
  const Environment& environment = session_.registry().environment();
  std::error_code ignored;
  fs::remove_all(MLModelConfigurationUtils::applicationSupportDirectory(environment) / "Hearken" / "Models", ignored);
  if (auto home = environment("HOME"); home && !home->empty()) {
    fs::remove_all(fs::path(*home) / ".cache" / "hearken", ignored);
  }
  session_.logger().info("All model caches cleared");
}

}  // namespace hearken
