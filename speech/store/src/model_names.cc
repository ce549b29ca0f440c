#include "hearken/model_names.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace hearken {
namespace {

NameSet names(std::initializer_list<std::string_view> list) {
  NameSet set;
  for (auto n : list) set.emplace(n);
  return set;
}

NameSet unite(NameSet a, const NameSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

constexpr ModelNames::Sortformer::Variant kSortformerVariants[] = {
    ModelNames::Sortformer::Variant::fastV2,        ModelNames::Sortformer::Variant::fastV2_1,
    ModelNames::Sortformer::Variant::balancedV2,    ModelNames::Sortformer::Variant::balancedV2_1,
    ModelNames::Sortformer::Variant::highContextV2, ModelNames::Sortformer::Variant::highContextV2_1,
    ModelNames::Sortformer::Variant::efficientV2_1};

constexpr ModelNames::LSEEND::Variant kLseendVariants[] = {
    ModelNames::LSEEND::Variant::ami, ModelNames::LSEEND::Variant::callhome, ModelNames::LSEEND::Variant::dihard2,
    ModelNames::LSEEND::Variant::dihard3};

// The compiled models of `baseNames`.
template <std::size_t N>
NameSet modelFiles(const std::string_view (&baseNames)[N]) {
  NameSet set;
  for (auto base : baseNames) set.insert(ModelNames::fileName(base));
  return set;
}

}  // namespace

std::string ModelNames::fileName(std::string_view baseName) { return std::string(baseName) + ".mlmodelc"; }

const NameSet& ModelNames::Diarizer::requiredModels() {
  static const NameSet set = names({segmentationFile, embeddingFile});
  return set;
}

const NameSet& ModelNames::OfflineDiarizer::requiredModels() {
  static const NameSet set =
      names({segmentationFile, fbankFile, embeddingFile, pldaRhoFile, pldaParametersFile});
  return set;
}

std::string ModelNames::ASR::vocabulary(Repo) { return std::string(vocabularyFile); }

const NameSet& ModelNames::ASR::requiredModels() {
  static const NameSet set = names({preprocessorFile, encoderFile, decoderFile, jointFile});
  return set;
}

const NameSet& ModelNames::ASR::requiredModelsFused() {
  static const NameSet set = names({preprocessorFile, decoderFile, jointFile});
  return set;
}

NameSet ModelNames::ASR::requiredModelsV3(ParakeetEncoderPrecision precision) {
  return names({preprocessorFile, ParakeetEncoderPrecisionInfo::encoderFileName(precision), decoderFile,
                jointV3File});
}

const NameSet& ModelNames::CTC::requiredModels() {
  static const NameSet set = names({melSpectrogramFile, audioEncoderFile});
  return set;
}

NameSet ModelNames::SenseVoice::requiredModels(const std::optional<std::string>& variant) {
  std::string_view model = modelFile;
  if (variant == "int8") model = modelInt8File;
  if (variant == "fp32") model = modelFp32File;
  return names({preprocessorFile, model});
}

const NameSet& ModelNames::ParaformerZh::requiredModels() {
  static const NameSet set = modelFiles({preprocessor, encoder, encoderInt8, cifAlphas, decoder, decoderInt8});
  return set;
}

const NameSet& ModelNames::TDTJa::requiredModels() {
  static const NameSet set = names({preprocessorFile, encoderFile, decoderFile, jointFile});
  return set;
}

const NameSet& ModelNames::VAD::requiredModels() {
  static const NameSet set = names({sileroVadFile});
  return set;
}

const NameSet& ModelNames::ParakeetEOU::requiredModels() {
  static const NameSet set = names({encoderFile, decoderFile, jointFile, vocabularyFile});
  return set;
}

const NameSet& ModelNames::NemotronStreaming::requiredModels() {
  static const NameSet set = names({preprocessorFile, encoderInt8File, decoderFile, jointFile, decoderJointFile,
                                    tokenizerFile, metadataFile});
  return set;
}

std::string ModelNames::ParakeetUnified::streamingEncoderFileName(std::string_view configuration,
                                                                  Precision precision) {
  std::string name = "parakeet_unified_encoder_streaming_" + std::string(configuration);
  return name + (precision == Precision::int8 ? "_int8.mlmodelc" : ".mlmodelc");
}

std::string ModelNames::ParakeetUnified::offlineEncoderFileName(Precision precision) {
  return std::string(precision == Precision::int8 ? encoderInt8File : encoderFile);
}

NameSet ModelNames::ParakeetUnified::requiredModels(const std::optional<std::string>& variant) {
  NameSet set = names({decoderFile, jointFile, vocabularyFile, metadataFile});
  if (variant && startsWith(*variant, "offline")) {
    set.insert(offlineEncoderFileName(endsWith(*variant, "fp16") ? Precision::fp16 : Precision::int8));
  }
  return set;
}

const NameSet& ModelNames::NemotronMultilingualStreaming::requiredModels() {
  static const NameSet set = names({preprocessorFile, encoderFile, decoderFile, jointFile, decoderJointFile,
                                    decoderJointNoEncProjFile, jointNoEncProjBatchedFile});
  return set;
}

std::string_view ModelNames::Sortformer::rawValue(ModelPrecision precision) {
  return precision == ModelPrecision::palettized ? "palettized" : "fp16";
}

std::string ModelNames::Sortformer::precisionFolder(ModelPrecision precision) {
  return "v3/" + std::string(rawValue(precision));
}

std::string_view ModelNames::Sortformer::stem(Variant variant) {
  switch (variant) {
    case Variant::fastV2: return "Sortformer_v2";
    case Variant::fastV2_1: return "Sortformer_v2.1";
    case Variant::balancedV2: return "SortformerNvidiaLow_v2";
    case Variant::balancedV2_1: return "SortformerNvidiaLow_v2.1";
    case Variant::highContextV2: return "SortformerNvidiaHigh_v2";
    case Variant::highContextV2_1: return "SortformerNvidiaHigh_v2.1";
    case Variant::efficientV2_1: return "SortformerEfficient_v2.1";
  }
  return "Sortformer_v2.1";
}

std::string ModelNames::Sortformer::streamingModelPath(ModelPrecision precision, Variant variant) {
  return precisionFolder(precision) + "/" + std::string(stem(variant)) + ".mlmodelc";
}

std::string ModelNames::Sortformer::offlineModelPath(ModelPrecision precision) {
  return precisionFolder(precision) + "/SortformerOffline_v2.1.mlmodelc";
}

const NameSet& ModelNames::Sortformer::allStreamingModels() {
  static const NameSet set = [] {
    NameSet s;
    for (auto v : kSortformerVariants) s.insert(streamingModelPath(ModelPrecision::fp16, v));
    return s;
  }();
  return set;
}

std::string_view ModelNames::LSEEND::text(Variant variant) {
  switch (variant) {
    case Variant::ami: return "ls_eend_ami";
    case Variant::callhome: return "ls_eend_ch";
    case Variant::dihard2: return "ls_eend_dih2";
    case Variant::dihard3: return "ls_eend_dih3";
  }
  return "ls_eend_dih3";
}

Repo ModelNames::LSEEND::repo(Variant variant) {
  switch (variant) {
    case Variant::ami: return Repo::lseendAmi;
    case Variant::callhome: return Repo::lseendCallHome;
    case Variant::dihard2: return Repo::lseendDihard2;
    case Variant::dihard3: return Repo::lseendDihard3;
  }
  return Repo::lseendDihard3;
}

std::optional<ModelNames::LSEEND::StepSize> ModelNames::LSEEND::stepSizeFromRaw(int raw) {
  if (raw < 1 || raw > 5) return std::nullopt;
  return static_cast<StepSize>(raw);
}

std::string ModelNames::LSEEND::text(StepSize step) {
  return std::to_string(static_cast<int>(step) * 100) + "ms";
}

std::string ModelNames::LSEEND::modelFile(Variant variant, StepSize step) {
  return text(step) + "/" + std::string(text(variant)) + "_" + text(step) + ".mlmodelc";
}

const NameSet& ModelNames::LSEEND::allModels() {
  static const NameSet set = [] {
    NameSet s;
    for (auto v : kLseendVariants) {
      for (int raw = 1; raw <= 5; ++raw) s.insert(modelFile(v, static_cast<StepSize>(raw)));
    }
    return s;
  }();
  return set;
}

NameSet ModelNames::LSEEND::defaultModels() { return {modelFile(Variant::dihard3, StepSize::step100ms)}; }

std::string_view ModelNames::PocketTTS::name(StateFunction function) {
  switch (function) {
    case StateFunction::writeState: return "write_state";
    case StateFunction::prefill: return "prefill";
    case StateFunction::generate: return "generate";
  }
  return "generate";
}

std::string_view ModelNames::PocketTTS::flowStepFile(FlowStep step) {
  return step == FlowStep::v2 ? "flowlm_stepv2.mlmodelc" : "flowlm_step.mlmodelc";
}

NameSet ModelNames::PocketTTS::requiredModels(FlowStep step, Layout layout) {
  switch (layout) {
    case Layout::standard:
      return names({fileName(condPrefill), flowStepFile(step), fileName(flowDecoderFused), fileName(mimiDecoder),
                    constantsFile});
    case Layout::neuralEngine:
      return names({fileName(condPrefillAne), fileName(flowlmStepAne), fileName(flowDecoderFused),
                    fileName(mimiDecoder), constantsFile});
    case Layout::stateful:
      return names({fileName(pocketState), fileName(mimiDecoder), constantsFile});
  }
  return {};
}

const NameSet& ModelNames::StyleTTS2::requiredModels() {
  static const NameSet set = modelFiles(modelBaseNames);
  return set;
}

std::string ModelNames::StyleTTS2::bucketedFileName(std::string_view baseName, int tokenLength) {
  return fileName(std::string(baseName) + "_t" + std::to_string(tokenLength));
}

NameSet ModelNames::StyleTTS2::bucketedModels(int tokenLength) {
  if (std::find(std::begin(tokenLengths), std::end(tokenLengths), tokenLength) == std::end(tokenLengths)) return {};
  NameSet set;
  for (auto base : bucketedBaseNames) set.insert(bucketedFileName(base, tokenLength));
  return set;
}

const NameSet& ModelNames::StyleTTS2::allVariantModels() {
  static const NameSet set = [] {
    NameSet all = requiredModels();
    for (int length : tokenLengths) all = unite(std::move(all), bucketedModels(length));
    return all;
  }();
  return set;
}

const NameSet& ModelNames::Supertonic3::requiredModels() {
  static const NameSet set = modelFiles(modelBaseNames);
  return set;
}

const NameSet& ModelNames::Supertonic3::resources() {
  static const NameSet set = names({configurationFile, unicodeIndexerFile});
  return set;
}

const NameSet& ModelNames::Supertonic3::requiredModelsWithResources() {
  static const NameSet set = unite(requiredModels(), resources());
  return set;
}

const NameSet& ModelNames::Supertonic3::modelsWithoutEstimator() {
  static const NameSet set = modelFiles({textEncoder, durationPredictor, vocoder});
  return set;
}

std::string ModelNames::Supertonic3::estimatorFileName(const std::optional<std::string>& suffix, int length,
                                                       bool dynamic) {
  std::string name(vectorEstimator);
  if (!dynamic) name += "_L" + std::to_string(length);
  if (suffix) name += "_" + *suffix;
  name += ".mlmodelc";
  if (dynamic && !suffix) return name;
  return std::string(variantsFolder) + "/" + name;
}

NameSet ModelNames::Supertonic3::requiredModels(const std::optional<std::string>& variant) {
  NameSet set = unite(modelsWithoutEstimator(), resources());
  const std::string text = variant.value_or("");
  const std::string prefix = text.substr(0, 4);
  const std::string rest = text.size() > 4 ? text.substr(4) : "";
  if (prefix == "dyn-") {
    set.insert(estimatorFileName(rest, 0, true));
  } else if (prefix == "ane-") {
    for (int length : estimatorLengths) set.insert(estimatorFileName(rest, length, false));
  } else {
    set.insert(fileName(vectorEstimator));
  }
  return set;
}

const NameSet& ModelNames::MultilingualG2P::requiredModels() {
  static const NameSet set = modelFiles({encoder, decoder});
  return set;
}

const NameSet& ModelNames::CohereTranscribe::requiredModels() {
  static const NameSet set = names({fileName(encoder), fileName(decoderCacheExternalV2), vocabularyFile});
  return set;
}

const NameSet& ModelNames::CohereTranscribe::requiredModelsLegacy() {
  static const NameSet set = names({fileName(encoder), fileName(decoderCacheExternal), vocabularyFile});
  return set;
}

const NameSet& ModelNames::G2P::requiredModels() {
  static const NameSet set = names({encoderFile, decoderFile, vocabularyFile});
  return set;
}

const NameSet& ModelNames::KokoroAne::requiredModels() {
  static const NameSet set(std::begin(modelFiles), std::end(modelFiles));
  return set;
}

const NameSet& ModelNames::KokoroAne::englishVoicePack() {
  static const NameSet set = names({vocabularyFile, englishVoiceFile});
  return set;
}

const NameSet& ModelNames::KokoroAne::chineseVoicePack() {
  static const NameSet set = names({vocabularyFile, chineseVoiceFile, chinesePronunciationFile});
  return set;
}

const NameSet& ModelNames::KokoroAne::japaneseVoicePack() {
  static const NameSet set = names({vocabularyFile, japaneseVoiceFile});
  return set;
}

NameSet ModelNames::requiredModelNames(Repo repo, const std::optional<std::string>& variant) {
  switch (repo) {
    case Repo::vad: return VAD::requiredModels();
    case Repo::parakeetV3:
      return ASR::requiredModelsV3(variant == "int4" ? ParakeetEncoderPrecision::int4
                                                     : ParakeetEncoderPrecision::int8);
    case Repo::parakeetV2: return ASR::requiredModels();
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b: return CTC::requiredModels();
    case Repo::senseVoiceSmall: return SenseVoice::requiredModels(variant);
    case Repo::paraformerLargeZh: return ParaformerZh::requiredModels();
    case Repo::parakeetJa: return TDTJa::requiredModels();
    case Repo::parakeetEou160:
    case Repo::parakeetEou320:
    case Repo::parakeetEou1280: return ParakeetEOU::requiredModels();
    case Repo::nemotronStreaming2240:
    case Repo::nemotronStreaming1120:
    case Repo::nemotronStreaming560: return NemotronStreaming::requiredModels();
    case Repo::parakeetUnified: return ParakeetUnified::requiredModels(variant);
    case Repo::nemotronMultilingual: return NemotronMultilingualStreaming::requiredModels();
    case Repo::diarizer:
      return variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
    case Repo::kokoro: return G2P::requiredModels();
    case Repo::kokoroAne: return unite(KokoroAne::requiredModels(), KokoroAne::englishVoicePack());
    case Repo::kokoroAneZh: return unite(KokoroAne::requiredModels(), KokoroAne::chineseVoicePack());
    case Repo::kokoroAneJa: return unite(KokoroAne::requiredModels(), KokoroAne::japaneseVoicePack());
    case Repo::sortformer:
      if (variant) return {*variant};
      return Sortformer::allStreamingModels();
    case Repo::lseendAmi:
    case Repo::lseendCallHome:
    case Repo::lseendDihard2:
    case Repo::lseendDihard3:
      if (variant) return {*variant + ".mlmodelc"};
      return LSEEND::allModels();
    case Repo::pocketTts: return PocketTTS::requiredModels();
    case Repo::multilingualG2p: return MultilingualG2P::requiredModels();
    case Repo::parakeetTdtCtc110m: return ASR::requiredModelsFused();
    case Repo::cohereTranscribeCoreml: return CohereTranscribe::requiredModels();
    case Repo::styletts2:
      if (variant == "all") return StyleTTS2::allVariantModels();
      if (variant == "t64") return StyleTTS2::bucketedModels(64);
      if (variant == "t128") return StyleTTS2::bucketedModels(128);
      if (variant == "t256") return StyleTTS2::bucketedModels(256);
      return StyleTTS2::requiredModels();
    case Repo::supertonic3: return Supertonic3::requiredModels(variant);
  }
  return {};
}

SortformerConfig SortformerConfig::preset(Variant variant) {
  struct Row {
    int chunkLen, chunkRightContext, fifoLen, spkcacheUpdatePeriod;
  };
  Row row{6, 7, 40, 31};
  switch (variant) {
    case Variant::fastV2:
    case Variant::fastV2_1: row = {6, 7, 40, 31}; break;
    case Variant::balancedV2:
    case Variant::balancedV2_1: row = {6, 7, 188, 144}; break;
    case Variant::highContextV2:
    case Variant::highContextV2_1: row = {340, 40, 40, 340}; break;
    case Variant::efficientV2_1: row = {25, 7, 40, 31}; break;
  }
  SortformerConfig config;
  config.chunkLen = row.chunkLen;
  config.chunkRightContext = row.chunkRightContext;
  config.fifoLen = row.fifoLen;
  config.spkcacheUpdatePeriod = row.spkcacheUpdatePeriod;
  return config;
}

bool SortformerConfig::matches(Variant variant) const {
  const SortformerConfig wanted = preset(variant);
  return windowFrames() == 8 * (wanted.chunkLen + 1 + wanted.chunkRightContext) && fifoLen == wanted.fifoLen &&
         spkcacheLen == 188;
}

}  // namespace hearken
