#pragma once
// AsrModels: a loaded model set of one version (front end, prediction and
// joint networks, an optional CTC head, the vocabulary), how it is found on
// disk, loaded and downloaded. A loaded set is an immutable value; copies
// share the models, which may be used from several threads at once.
//
// load() and download() block the calling thread (run them on a background
// queue), hold the model folder's ModelFolderLock while they work, and fetch
// what is missing from the model hub. When loading fails (other than by
// cancellation or in offline mode) the repository folder is deleted and the
// whole set fetched and loaded once more, so a set never mixes two copies.
// Without a model runtime (the machine's own on this build) every load fails
// with ModelRuntimeError, code "modelLoad", and the folder is kept: that is
// the "models not available" outcome for callers.
// Errors: AsrModelsError, and the download layer's errors (DownloadError,
// DomainError, CancellationError, ModelRuntimeError, std::filesystem errors)
// unchanged.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "hearken/app_logger.h"
#include "hearken/asr_model_version.h"
#include "hearken/cancellation.h"
#include "hearken/download_types.h"
#include "hearken/environment.h"
#include "hearken/model_names.h"
#include "hearken/vocabulary.h"
#include "platform/model_runtime.h"

namespace hearken {

class ModelHub;

class AsrModelsError : public std::exception {
 public:
  enum class Kind { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };
  // "ASR model '<name>' not found at: <path>".
  static AsrModelsError modelNotFound(const std::string& name, const std::filesystem::path& location);
  // "Failed to download ASR models: " + message.
  static AsrModelsError downloadFailed(const std::string& message);
  // "Failed to load ASR models: " + message.
  static AsrModelsError loadingFailed(const std::string& message);
  // "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading."
  static AsrModelsError modelCompilationFailed(const std::string& message);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  AsrModelsError(Kind kind, std::string message, std::string description)
      : kind_(kind), message_(std::move(message)), description_(std::move(description)) {}
  Kind kind_;
  std::string message_;
  std::string description_;
};

struct AsrModelLoadOptions {
  std::optional<platform::ModelConfiguration> configuration;  // absent: defaultConfiguration()
  AsrModelVersion version = AsrModelVersion::v3;
  ParakeetEncoderPrecision encoderPrecision = ParakeetEncoderPrecision::int8;
  std::optional<platform::ComputeUnits> encoderComputeUnits;  // absent: the configuration's
  ProgressHandler progress;
  CancellationToken cancellation;
};

struct AsrModelDownloadOptions {
  bool force = false;  // delete the version's model folder first and skip the completeness check
  AsrModelVersion version = AsrModelVersion::v3;
  ParakeetEncoderPrecision encoderPrecision = ParakeetEncoderPrecision::int8;
  ProgressHandler progress;
  CancellationToken cancellation;
};

struct AsrModels {
  std::shared_ptr<platform::Model> encoder;  // absent for tdtCtc110m
  std::shared_ptr<platform::Model> preprocessor;
  std::shared_ptr<platform::Model> decoder;
  std::shared_ptr<platform::Model> joint;
  std::shared_ptr<platform::Model> ctcHead;  // tdtCtc110m only, optional
  platform::ModelConfiguration configuration;
  std::shared_ptr<const Vocabulary> vocabulary = std::make_shared<const Vocabulary>();
  AsrModelVersion version = AsrModelVersion::v3;

  // False only for the fused tdtCtc110m set.
  bool usesSplitFrontend() const { return version != AsrModelVersion::tdtCtc110m; }

  using LoadOptions = AsrModelLoadOptions;
  // Loads the set of the version from the model folder beside `folder`
  // (<parent of folder>/<the version's folder>); `folder` itself appears only
  // in the first log line.
  static AsrModels load(ModelHub& hub, const std::filesystem::path& folder, const LoadOptions& options = {});
  // load() on defaultCacheDirectory() of the version, 8-bit encoder.
  static AsrModels loadFromCache(ModelHub& hub, LoadOptions options = {});
  // load() of v3 with the 8-bit encoder from `folder`, else the default v3 folder.
  static AsrModels loadWithAutoRecovery(ModelHub& hub, const std::optional<std::filesystem::path>& folder,
                                        LoadOptions options = {});

  using DownloadOptions = AsrModelDownloadOptions;
  // Makes the version's model folder complete (fetching, checking and
  // compiling every model once, and the vocabulary) and returns the target
  // (`folder`, else defaultCacheDirectory() of the version).
  static std::filesystem::path download(ModelHub& hub, const std::optional<std::filesystem::path>& folder,
                                        const DownloadOptions& options = {});
  // download() without force, then load() of the folder it returned.
  static AsrModels downloadAndLoad(ModelHub& hub, const std::optional<std::filesystem::path>& folder,
                                   const LoadOptions& options = {});
  // Fetches the vocabulary file of the version when the model folder lacks it.
  static void ensureVocabularyFile(ModelHub& hub, AsrModelVersion version, const std::filesystem::path& target,
                                   const CancellationToken& token = {});
  // Reads the vocabulary of the version's model folder beside `folder`: a
  // JSON array of pieces, or an object from decimal id to piece (ids outside
  // the 32-bit range and keys that are not integers are skipped). The file
  // is read as a regular file (never through a link) of at most 64 MiB.
  static Vocabulary loadVocabulary(const std::filesystem::path& folder, AsrModelVersion version,
                                   const AppLogger& logger);

  // The model files a v2 set requires (ModelNames::ASR::requiredModels()),
  // copied once on first use and shared. modelsExist() does not read it.
  static const NameSet& requiredModelNames();
  // True when the folder's version (AsrModelVersionInfo::recognize) has
  // every required model and its vocabulary, 8-bit encoder for v3.
  static bool modelsExist(const std::filesystem::path& folder);
  // True when the version's model folder beside `folder` holds every
  // required model and the vocabulary file. Never fails.
  static bool modelsExist(const std::filesystem::path& folder, AsrModelVersion version,
                          ParakeetEncoderPrecision precision);
  static std::filesystem::path defaultCacheDirectory(AsrModelVersion version,
                                                     const Environment& environment = processEnvironment());
  // The model folder a load or download of `folder` works on.
  static std::filesystem::path modelFolder(const std::filesystem::path& folder, AsrModelVersion version);

  // Compute units cpuAndNeuralEngine, low-precision GPU accumulation allowed.
  static platform::ModelConfiguration defaultConfiguration();
  // cpuOnly when the environment holds "CI" (any value), else cpuAndNeuralEngine.
  static platform::ModelConfiguration optimizedConfiguration(bool enableFP16,
                                                             const Environment& environment = processEnvironment());
  // Always fails with ASRError::unsupportedPlatform: this build validates
  // nothing ahead of loading.
  static bool isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision);

  // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine".
  static std::string computeUnitsName(platform::ComputeUnits units);
};

}  // namespace hearken
