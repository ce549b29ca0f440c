// Loading a model set: every model of the set from one copy of the model
// folder (fetched when something is missing, fetched once more when the copy
// proves broken), the optional CTC head, and the vocabulary.
#include <charconv>

#include <nlohmann/json.hpp>

#include "asr_model_set_loads.h"
#include "base/safe_file.h"
#include "hearken/asr_models.h"
#include "hearken/download_error.h"
#include "hearken/model_folder_lock.h"
#include "hearken/model_hub.h"
#include "hearken/model_names.h"

namespace hearken {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kVocabularyByteLimit = 64ull << 20;

// A decimal integer with an optional sign that fits 32 bits.
std::optional<int> parseTokenId(const std::string& key) {
  std::string_view digits = key;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

Vocabulary parseVocabulary(const std::string& text) {
  const auto json = nlohmann::json::parse(text);
  Vocabulary vocabulary;
  if (json.is_array()) {
    int id = 0;
    for (const auto& piece : json) {
      if (!piece.is_string()) throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
      vocabulary.emplace(id++, piece.get<std::string>());
    }
  } else if (json.is_object()) {
    for (const auto& [key, piece] : json.items()) {
      if (!piece.is_string()) throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
      if (auto id = parseTokenId(key)) vocabulary.insert_or_assign(*id, piece.get<std::string>());
    }
  } else {
    throw std::runtime_error("the top level is neither an array nor an object");
  }
  return vocabulary;
}

// The front end, decoder and joint network, all from one copy of the folder.
void loadNetworks(ModelHub& hub, const fs::path& parent, const AsrModels::LoadOptions& options,
                  const platform::ModelConfiguration& configuration, const AppLogger& logger, AsrModels& set) {
  const AsrModelVersion version = options.version;
  const auto units = configuration.computeUnits;
  std::vector<detail::ModelEntry> frontEnd;
  if (version == AsrModelVersion::tdtCtc110m) {
    frontEnd.push_back({AsrModelVersionInfo::preprocessorFile(version), units});
  } else {
    frontEnd.push_back({AsrModelVersionInfo::preprocessorFile(version), platform::ComputeUnits::cpuOnly});
    frontEnd.push_back({*AsrModelVersionInfo::encoderFile(version, options.encoderPrecision),
                        options.encoderComputeUnits.value_or(units)});
  }
  const detail::SetLoader loader{hub, version, options.encoderPrecision, parent, options.progress, options.cancellation};
  auto front = loader.load(frontEnd, [&](const detail::ModelEntry& entry) {
    logger.info("Loaded " + entry.fileName + " with compute units: " + AsrModels::computeUnitsName(entry.computeUnits));
  });
  set.preprocessor = front[AsrModelVersionInfo::preprocessorFile(version)];
  if (!set.preprocessor) throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
  if (auto encoderFile = AsrModelVersionInfo::encoderFile(version, options.encoderPrecision)) {
    set.encoder = front[*encoderFile];
    if (!set.encoder) throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");
  }
  const std::string decoderFile = AsrModelVersionInfo::decoderFile(version);
  set.decoder = loader.load({{decoderFile, units}})[decoderFile];
  if (!set.decoder) throw AsrModelsError::loadingFailed("Failed to load decoder model");
  const std::string jointFile = AsrModelVersionInfo::jointFile(version);
  set.joint = loader.load({{jointFile, units}})[jointFile];
  if (!set.joint) {
    throw AsrModelsError::loadingFailed(
        "Failed to load joint model " + jointFile +
        (version == AsrModelVersion::v3 ? " (required for v3; delete the models directory to force a fresh download)"
                                        : ""));
  }
  logger.info("Loaded " + jointFile);
}

// The optional CTC head of the fused set; its absence never fails the load.
std::shared_ptr<platform::Model> loadCtcHead(ModelHub& hub, const fs::path& parent, platform::ComputeUnits units,
                                             const AsrModels::LoadOptions& options, const AppLogger& logger) {
  const std::string file(ModelNames::ASR::ctcHeadFile);
  const fs::path local = parent / AsrModelVersionInfo::localFolder(AsrModelVersion::tdtCtc110m) / file;
  std::error_code error;
  if (fs::exists(local, error)) {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = units;
    if (auto model = hub.session().runtime().load(local, configuration)) {
      logger.info("[Beta] Loaded CTC head model from local directory");
      return std::move(model).value();
    }
    logger.warning("CTC head model found but failed to load: " + local.string());
  }
  try {
    auto models = hub.loadModels(Repo::parakeetCtc110m, {file}, parent, units, std::nullopt, options.progress,
                                 options.cancellation);
    if (auto it = models.find(file); it != models.end()) {
      logger.info("[Beta] Loaded CTC head model from HF repo");
      return it->second;
    }
  } catch (...) {
    logger.warning("CTC head model not available: " + describe(std::current_exception()));
  }
  return nullptr;
}

}  // namespace

AsrModels AsrModels::load(ModelHub& hub, const fs::path& folder, const LoadOptions& options) {
  const AppLogger logger = hub.session().makeLogger("AsrModels");
  logger.info("Loading ASR models from: " + folder.string());
  const auto configuration = options.configuration.value_or(defaultConfiguration());
  const fs::path models = modelFolder(folder, options.version);
  const fs::path parent = models.parent_path();
  const AsrModelVersion version = options.version;

  ModelFolderLock lock(models, logger);
  AsrModels set;
  set.version = version;
  set.configuration = configuration;
  hub.withCacheRecovery(AsrModelVersionInfo::repo(version), parent, [&] {
    set.preprocessor = set.encoder = set.decoder = set.joint = nullptr;
    loadNetworks(hub, parent, options, configuration, logger, set);
  });
  if (version == AsrModelVersion::tdtCtc110m) {
    set.ctcHead = loadCtcHead(hub, parent, configuration.computeUnits, options, logger);
  }
  set.vocabulary = std::make_shared<const Vocabulary>(loadVocabulary(folder, version, logger));
  logger.info("Successfully loaded all ASR models with optimized compute units");
  return set;
}

AsrModels AsrModels::loadFromCache(ModelHub& hub, LoadOptions options) {
  options.encoderPrecision = ParakeetEncoderPrecision::int8;
  return load(hub, defaultCacheDirectory(options.version, hub.registry().environment()), options);
}

AsrModels AsrModels::loadWithAutoRecovery(ModelHub& hub, const std::optional<fs::path>& folder, LoadOptions options) {
  options.version = AsrModelVersion::v3;
  options.encoderPrecision = ParakeetEncoderPrecision::int8;
  return load(hub, folder.value_or(defaultCacheDirectory(AsrModelVersion::v3, hub.registry().environment())),
              options);
}

Vocabulary AsrModels::loadVocabulary(const fs::path& folder, AsrModelVersion version, const AppLogger& logger) {
  const fs::path file = modelFolder(folder, version) / AsrModelVersionInfo::vocabularyFile(version);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) {
    logger.warning("Vocabulary file not found at " + file.string() +
                   ". Please ensure the vocab file is downloaded with the models.");
    throw AsrModelsError::modelNotFound(AsrModelVersionInfo::vocabularyFile(version), file);
  }
  Vocabulary vocabulary;
  try {
    auto text = base::readUntrusted(file, kVocabularyByteLimit);
    if (!text) throw std::runtime_error(text.error().message);
    vocabulary = parseVocabulary(text.value());
  } catch (const AsrModelsError&) {
    throw;
  } catch (const std::exception& e) {
    logger.error("Failed to load or parse vocabulary file at " + file.string() + ": " + e.what());
    throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
  }
  logger.info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
  return vocabulary;
}

}  // namespace hearken
