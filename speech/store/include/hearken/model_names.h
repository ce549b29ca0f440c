#pragma once
// ModelNames: the file names of every model family and the set of files a
// model folder must hold before the model counts as complete. A name ending
// in ".mlmodelc" is a compiled model (a folder); a name may contain "/" and
// then denotes a path below the model folder. Fixed sets are built once,
// thread-safely, on first use.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "hearken/repo.h"

namespace hearken {

using NameSet = std::set<std::string>;

struct ModelNames {
  // A compiled model's file: its base name + ".mlmodelc".
  static std::string fileName(std::string_view baseName);

  struct Diarizer {
    static constexpr std::string_view segmentation = "pyannote_segmentation";
    static constexpr std::string_view embedding = "wespeaker_v2";
    static constexpr std::string_view segmentationFile = "pyannote_segmentation.mlmodelc";
    static constexpr std::string_view embeddingFile = "wespeaker_v2.mlmodelc";
    static const NameSet& requiredModels();
  };

  struct OfflineDiarizer {
    static constexpr std::string_view segmentation = "Segmentation";
    static constexpr std::string_view fbank = "FBank";
    static constexpr std::string_view embedding = "Embedding";
    static constexpr std::string_view pldaRho = "PldaRho";
    static constexpr std::string_view segmentationFile = "Segmentation.mlmodelc";
    static constexpr std::string_view fbankFile = "FBank.mlmodelc";
    static constexpr std::string_view embeddingFile = "Embedding.mlmodelc";
    static constexpr std::string_view pldaRhoFile = "PldaRho.mlmodelc";
    static constexpr std::string_view pldaParametersFile = "plda-parameters.json";
    static const NameSet& requiredModels();
  };

  struct ASR {
    static constexpr std::string_view preprocessor = "Preprocessor";
    static constexpr std::string_view encoder = "Encoder";
    static constexpr std::string_view decoder = "Decoder";
    static constexpr std::string_view joint = "JointDecision";
    static constexpr std::string_view ctcHead = "CtcHead";
    static constexpr std::string_view vocabularyFile = "parakeet_vocab.json";
    static constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
    static constexpr std::string_view encoderFile = "Encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "Decoder.mlmodelc";
    static constexpr std::string_view jointFile = "JointDecision.mlmodelc";
    static constexpr std::string_view jointV3File = "JointDecisionv3.mlmodelc";
    static constexpr std::string_view encoderInt4File = "EncoderInt4.mlmodelc";
    static constexpr std::string_view ctcHeadFile = "CtcHead.mlmodelc";
    // "parakeet_vocab.json" whatever the repository.
    static std::string vocabulary(Repo repo);
    static const NameSet& requiredModels();       // v2
    static const NameSet& requiredModelsFused();  // TDT-CTC 110M, no separate encoder
    static NameSet requiredModelsV3(ParakeetEncoderPrecision precision);
  };

  struct CTC {
    static constexpr std::string_view melSpectrogram = "MelSpectrogram";
    static constexpr std::string_view audioEncoder = "AudioEncoder";
    static constexpr std::string_view melSpectrogramFile = "MelSpectrogram.mlmodelc";
    static constexpr std::string_view audioEncoderFile = "AudioEncoder.mlmodelc";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static const NameSet& requiredModels();
  };

  struct SenseVoice {
    static constexpr std::string_view preprocessor = "SenseVoicePreprocessor";
    static constexpr std::string_view model = "SenseVoiceSmall";
    static constexpr std::string_view modelInt8 = "SenseVoiceSmall_int8";
    static constexpr std::string_view modelFp32 = "SenseVoiceSmall_fp32";
    static constexpr std::string_view preprocessorFile = "SenseVoicePreprocessor.mlmodelc";
    static constexpr std::string_view modelFile = "SenseVoiceSmall.mlmodelc";
    static constexpr std::string_view modelInt8File = "SenseVoiceSmall_int8.mlmodelc";
    static constexpr std::string_view modelFp32File = "SenseVoiceSmall_fp32.mlmodelc";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static NameSet requiredModels(const std::optional<std::string>& variant);
  };

  struct ParaformerZh {
    static constexpr std::string_view preprocessor = "ParaformerPreprocessor";
    static constexpr std::string_view encoder = "ParaformerEncoder";
    static constexpr std::string_view encoderInt8 = "ParaformerEncoder_int8";
    static constexpr std::string_view cifAlphas = "ParaformerCifAlphas";
    static constexpr std::string_view decoder = "ParaformerDecoder";
    static constexpr std::string_view decoderInt8 = "ParaformerDecoder_int8";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static const NameSet& requiredModels();
  };

  struct TDTJa {
    static constexpr std::string_view preprocessor = "Preprocessor";
    static constexpr std::string_view encoder = "Encoder";
    static constexpr std::string_view decoder = "Decoderv2";
    static constexpr std::string_view joint = "Jointerv2";
    static constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
    static constexpr std::string_view encoderFile = "Encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "Decoderv2.mlmodelc";
    static constexpr std::string_view jointFile = "Jointerv2.mlmodelc";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static const NameSet& requiredModels();
  };

  struct VAD {
    static constexpr std::string_view sileroVad = "silero-vad-unified-256ms-v6.2.1";
    static constexpr std::string_view sileroVadFile = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
    static const NameSet& requiredModels();
  };

  struct ParakeetEOU {
    static constexpr std::string_view encoder = "streaming_encoder";
    static constexpr std::string_view decoder = "decoder";
    static constexpr std::string_view joint = "joint_decision";
    static constexpr std::string_view encoderFile = "streaming_encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "decoder.mlmodelc";
    static constexpr std::string_view jointFile = "joint_decision.mlmodelc";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static const NameSet& requiredModels();
  };

  struct NemotronStreaming {
    static constexpr std::string_view preprocessor = "preprocessor";
    static constexpr std::string_view encoder = "encoder";
    static constexpr std::string_view decoder = "decoder";
    static constexpr std::string_view joint = "joint";
    static constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
    static constexpr std::string_view encoderFile = "encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "decoder.mlmodelc";
    static constexpr std::string_view jointFile = "joint.mlmodelc";
    static constexpr std::string_view decoderJointFile = "decoder_joint.mlmodelc";
    static constexpr std::string_view encoderInt8File = "encoder/encoder_int8.mlmodelc";
    static constexpr std::string_view tokenizerFile = "tokenizer.json";
    static constexpr std::string_view metadataFile = "metadata.json";
    static const NameSet& requiredModels();
  };

  struct ParakeetUnified {
    enum class Precision { int8, fp16 };
    static constexpr std::string_view streamingEncoderInt8File =
        "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc";
    static constexpr std::string_view streamingEncoderFile = "parakeet_unified_encoder_streaming_70_13_13.mlmodelc";
    static constexpr std::string_view encoderInt8File = "parakeet_unified_encoder_int8.mlmodelc";
    static constexpr std::string_view encoderFile = "parakeet_unified_encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "parakeet_unified_decoder.mlmodelc";
    static constexpr std::string_view jointFile = "parakeet_unified_joint_decision_single_step.mlmodelc";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static constexpr std::string_view metadataFile = "metadata.json";
    static std::string streamingEncoderFileName(std::string_view configuration, Precision precision);
    static std::string offlineEncoderFileName(Precision precision);
    static NameSet requiredModels(const std::optional<std::string>& variant);
  };

  struct NemotronMultilingualStreaming {
    static constexpr std::string_view preprocessor = "preprocessor";
    static constexpr std::string_view encoder = "encoder";
    static constexpr std::string_view decoder = "decoder";
    static constexpr std::string_view joint = "joint";
    static constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
    static constexpr std::string_view encoderFile = "encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "decoder.mlmodelc";
    static constexpr std::string_view jointFile = "joint.mlmodelc";
    static constexpr std::string_view preprocessorPackage = "preprocessor.mlpackage";
    static constexpr std::string_view encoderPackage = "encoder.mlpackage";
    static constexpr std::string_view decoderPackage = "decoder.mlpackage";
    static constexpr std::string_view jointPackage = "joint.mlpackage";
    static constexpr std::string_view decoderJointFile = "decoder_joint.mlmodelc";
    static constexpr std::string_view decoderJointNoEncProjFile = "decoder_joint_noencproj.mlmodelc";
    static constexpr std::string_view jointNoEncProjBatchedFile = "joint_noencproj_batched.mlmodelc";
    static constexpr std::string_view tokenizerFile = "tokenizer.json";
    static constexpr std::string_view metadataFile = "metadata.json";
    static const NameSet& requiredModels();
  };

  struct Sortformer {
    enum class ModelPrecision { fp16, palettized };
    enum class Variant { fastV2, fastV2_1, balancedV2, balancedV2_1, highContextV2, highContextV2_1, efficientV2_1 };
    static constexpr Variant defaultVariant = Variant::fastV2_1;
    static std::string_view rawValue(ModelPrecision precision);
    static std::string precisionFolder(ModelPrecision precision);  // "v3/fp16", "v3/palettized"
    static std::string_view stem(Variant variant);
    static std::string streamingModelPath(ModelPrecision precision, Variant variant);
    static std::string offlineModelPath(ModelPrecision precision);
    static const NameSet& allStreamingModels();  // "v3/fp16/" + stem + ".mlmodelc" per variant
  };

  struct LSEEND {
    enum class Variant { ami, callhome, dihard2, dihard3 };
    enum class StepSize { step100ms = 1, step200ms, step300ms, step400ms, step500ms };
    static std::string_view text(Variant variant);
    static Repo repo(Variant variant);
    static std::optional<StepSize> stepSizeFromRaw(int raw);
    static std::string text(StepSize step);
    static std::string modelFile(Variant variant, StepSize step);
    static const NameSet& allModels();  // every variant at every step size
    static NameSet defaultModels();     // dihard3 at 100 ms
  };

  struct PocketTTS {
    // Model base names; each model's file is the base name + ".mlmodelc".
    static constexpr std::string_view condStep = "cond_step";
    static constexpr std::string_view condPrefill = "cond_prefill";
    static constexpr std::string_view flowlmStep = "flowlm_step";
    static constexpr std::string_view flowlmStepV2 = "flowlm_stepv2";
    static constexpr std::string_view flowDecoder = "flow_decoder";
    static constexpr std::string_view flowDecoderFused = "flow_decoder_fused";
    static constexpr std::string_view flowlmStepAne = "flowlm_step_ane";
    static constexpr std::string_view condPrefillAne = "cond_prefill_ane";
    static constexpr std::string_view pocketState = "pocket_state";
    static constexpr std::string_view mimiDecoder = "mimi_decoder";
    static constexpr std::string_view mimiEncoderV2 = "mimi_encoderv2";
    static constexpr std::string_view modelBaseNames[] = {condStep,      condPrefill,    flowlmStep,  flowlmStepV2,
                                                          flowDecoder,   flowDecoderFused, flowlmStepAne,
                                                          condPrefillAne, pocketState,   mimiDecoder, mimiEncoderV2};
    // The functions of the stateful model ("write_state", "prefill", "generate").
    enum class StateFunction { writeState, prefill, generate };
    static std::string_view name(StateFunction function);

    enum class FlowStep { v1, v2 };
    enum class Layout { standard, neuralEngine, stateful };
    static constexpr std::string_view constantsFile = "constants_bin";
    static std::string_view flowStepFile(FlowStep step);
    static NameSet requiredModels(FlowStep step = FlowStep::v1, Layout layout = Layout::standard);
  };

  struct StyleTTS2 {
    // Model base names; each model's file is the base name + ".mlmodelc".
    static constexpr std::string_view textEncoder = "text_encoder_fp16";
    static constexpr std::string_view bert = "bert_fp16";
    static constexpr std::string_view refEncoder = "ref_encoder_fp16";
    static constexpr std::string_view fusedDiffusionSampler = "fused_diffusion_sampler_fp16";
    static constexpr std::string_view durationPredictor = "duration_predictor_fp16";
    static constexpr std::string_view fusedF0nHarSource = "fused_f0n_har_source";
    static constexpr std::string_view decoderPre = "decoder_pre_fp16";
    static constexpr std::string_view decoderUpsample = "decoder_upsample_fp16";
    static constexpr std::string_view modelBaseNames[] = {textEncoder,       bert,        refEncoder,
                                                          fusedDiffusionSampler, durationPredictor,
                                                          fusedF0nHarSource, decoderPre,  decoderUpsample};
    // The models that come in token-length buckets ("_t64" ...).
    static constexpr std::string_view bucketedBaseNames[] = {bert, fusedDiffusionSampler};
    static constexpr int tokenLengths[] = {64, 128, 256};
    static std::string bucketedFileName(std::string_view baseName, int tokenLength);
    static const NameSet& requiredModels();     // the eight unbucketed models
    static const NameSet& allVariantModels();   // plus the six bucketed ones
    static NameSet bucketedModels(int tokenLength);  // 64, 128, 256; else empty
  };

  struct Supertonic3 {
    // Model base names; each model's file is the base name + ".mlmodelc".
    static constexpr std::string_view textEncoder = "TextEncoder";
    static constexpr std::string_view durationPredictor = "DurationPredictor";
    static constexpr std::string_view vectorEstimator = "VectorEstimator";
    static constexpr std::string_view vocoder = "Vocoder";
    static constexpr std::string_view modelBaseNames[] = {textEncoder, durationPredictor, vectorEstimator, vocoder};
    static constexpr std::string_view configurationFile = "tts.json";
    static constexpr std::string_view unicodeIndexerFile = "unicode_indexer.json";
    static constexpr std::string_view variantsFolder = "VectorEstimatorVariants";
    // The fixed sequence lengths of the Neural Engine estimators.
    static constexpr int estimatorLengths[] = {128, 256, 512};
    static const NameSet& requiredModels();           // the four models
    static const NameSet& requiredModelsWithResources();
    static const NameSet& modelsWithoutEstimator();
    static const NameSet& resources();                // tts.json, unicode_indexer.json
    static std::string estimatorFileName(const std::optional<std::string>& suffix, int length, bool dynamic);
    static NameSet requiredModels(const std::optional<std::string>& variant);
  };

  struct MultilingualG2P {
    static constexpr std::string_view encoder = "MultilingualG2PEncoder";
    static constexpr std::string_view decoder = "MultilingualG2PDecoder";
    static const NameSet& requiredModels();
  };

  struct CohereTranscribe {
    static constexpr std::string_view encoder = "cohere_encoder";
    static constexpr std::string_view decoderCacheExternal = "cohere_decoder_cache_external";
    static constexpr std::string_view decoderCacheExternalV2 = "cohere_decoder_cache_external_v2";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static const NameSet& requiredModels();        // main set (v2 decoder)
    static const NameSet& requiredModelsLegacy();  // first decoder
  };

  struct G2P {
    static constexpr std::string_view encoder = "G2PEncoder";
    static constexpr std::string_view decoder = "G2PDecoder";
    static constexpr std::string_view vocabulary = "g2p_vocab";
    static constexpr std::string_view encoderFile = "G2PEncoder.mlmodelc";
    static constexpr std::string_view decoderFile = "G2PDecoder.mlmodelc";
    static constexpr std::string_view vocabularyFile = "g2p_vocab.json";
    static const NameSet& requiredModels();
  };

  struct KokoroAne {
    static constexpr std::string_view albertFile = "KokoroAlbert.mlmodelc";
    static constexpr std::string_view postAlbertFile = "KokoroPostAlbert.mlmodelc";
    static constexpr std::string_view alignmentFile = "KokoroAlignment.mlmodelc";
    static constexpr std::string_view prosodyFile = "KokoroProsody.mlmodelc";
    static constexpr std::string_view noiseFile = "KokoroNoise_v2.mlmodelc";
    static constexpr std::string_view vocoderFile = "KokoroVocoder.mlmodelc";
    static constexpr std::string_view tailFile = "KokoroTail.mlmodelc";
    static constexpr std::string_view modelFiles[] = {albertFile,  postAlbertFile, alignmentFile, prosodyFile,
                                                      noiseFile,   vocoderFile,    tailFile};
    // Voices and support files of the voice packs.
    static constexpr std::string_view vocabularyFile = "vocab.json";
    static constexpr std::string_view englishVoiceFile = "af_heart.bin";
    static constexpr std::string_view chineseVoiceFile = "voices/zf_001.bin";
    static constexpr std::string_view japaneseVoiceFile = "voices/jf_alpha.bin";
    static constexpr std::string_view chinesePronunciationFile = "g2pw/g2pw.mlmodelc";
    static const NameSet& requiredModels();  // the seven Kokoro models
    static const NameSet& englishVoicePack();
    static const NameSet& chineseVoicePack();
    static const NameSet& japaneseVoicePack();
  };

  // The files a model folder of `repo` must hold, for an optional variant.
  static NameSet requiredModelNames(Repo repo, const std::optional<std::string>& variant = std::nullopt);
};

// The streaming diarizer's configuration. Each Sortformer variant has a
// preset; the other fields of a configuration belong to the diarizer.
struct SortformerConfig {
  using Variant = ModelNames::Sortformer::Variant;
  using Precision = ModelNames::Sortformer::ModelPrecision;

  Precision precision = Precision::fp16;
  int numSpeakers = 4;
  int preEncoderDims = 512;
  int subsamplingFactor = 8;
  int chunkLen = 6;
  int chunkLeftContext = 1;
  int chunkRightContext = 7;
  int fifoLen = 40;
  int spkcacheLen = 188;
  int spkcacheUpdatePeriod = 31;
  int spkcacheSilFramesPerSpk = 3;
  bool debugMode = false;
  int sampleRate = 16000;
  int melWindow = 400;
  int melStride = 160;
  int melFeatures = 128;
  float silenceThreshold = 0.2f;
  float predScoreThreshold = 0.25f;
  float scoresBoostLatest = 0.05f;
  float strongBoostRate = 0.75f;
  float weakBoostRate = 1.5f;
  float minPosScoresRate = 0.5f;
  int maxIndex = 99999;

  bool operator==(const SortformerConfig&) const = default;

  static constexpr Variant defaultVariant = ModelNames::Sortformer::defaultVariant;  // fastV2_1
  static SortformerConfig preset(Variant variant);
  static SortformerConfig defaultConfig() { return preset(defaultVariant); }

  // The input window in frames: (chunkLen + chunkLeftContext +
  // chunkRightContext) × subsamplingFactor.
  int windowFrames() const { return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor; }
  // Whether this configuration is `variant`'s: the same window as its
  // preset, the same fifoLen, and a speaker cache of 188.
  bool matches(Variant variant) const;
};

}  // namespace hearken
