#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "hearken/model_names.h"
#include "hearken/model_registry.h"
#include "hearken/repo.h"
#include "memory_log.h"

namespace hearken {
namespace {

TEST(RepoTest, TableValuesAndRules) {
  struct Case {
    Repo repo;
    const char* folder;
    const char* remote;
    std::optional<std::string> sub;
  } cases[] = {
      {Repo::parakeetV3, "parakeet-tdt-0.6b-v3", "Hearkenworks/parakeet-tdt-0.6b-v3-coreml", std::nullopt},
      {Repo::vad, "silero-vad", "Hearkenworks/silero-vad-coreml", std::nullopt},
      {Repo::kokoroAne, "kokoro-82m-coreml/ANE", "Hearkenworks/kokoro-82m-coreml", "ANE"},
      {Repo::parakeetCtc110m, "parakeet-ctc-110m-coreml", "Hearkenworks/parakeet-ctc-110m-coreml", std::nullopt},
      {Repo::parakeetTdtCtc110m, "parakeet-tdt-ctc-110m", "Hearkenworks/parakeet-tdt-ctc-110m-coreml", std::nullopt},
      {Repo::parakeetJa, "parakeet-ja", "Hearkenworks/parakeet-0.6b-ja-coreml", std::nullopt},
      {Repo::nemotronStreaming560, "nemotron-streaming/560ms", "Hearkenworks/nemotron-speech-streaming-en-0.6b-coreml",
       "nemotron_coreml_560ms"},
      {Repo::parakeetEou160, "parakeet-eou-streaming/160ms", "Hearkenworks/parakeet-realtime-eou-120m-coreml", "160ms"},
      {Repo::styletts2, "styletts2", "Hearkenworks/StyleTTS-2-coreml", "iteration_3/compiled"},
      {Repo::supertonic3, "supertonic-3", "Hearkenworks/supertonic-3-coreml", std::nullopt},
      {Repo::pocketTts, "pocket-tts", "Hearkenworks/pocket-tts-coreml", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RepoInfo::folderName(c.repo), c.folder);
    EXPECT_EQ(RepoInfo::remotePath(c.repo), c.remote);
    EXPECT_EQ(RepoInfo::subPath(c.repo), c.sub);
  }
  int withSubPath = 0;
  for (auto repo : RepoInfo::allCases()) {
    EXPECT_EQ(RepoInfo::fromRawValue(RepoInfo::rawValue(repo)), repo);
    EXPECT_EQ(RepoInfo::rawValue(repo), "Hearkenworks/" + RepoInfo::name(repo));
    EXPECT_EQ(RepoInfo::remotePath(repo).find("/", 13), std::string::npos) << RepoInfo::name(repo);
    withSubPath += RepoInfo::subPath(repo).has_value();
  }
  EXPECT_EQ(withSubPath, 15);
  EXPECT_EQ(RepoInfo::allCases().front(), Repo::vad);
  EXPECT_EQ(RepoInfo::allCases().back(), Repo::supertonic3);
  EXPECT_FALSE(RepoInfo::fromRawValue("parakeet-tdt-0.6b-v3-coreml"));
  EXPECT_FALSE(RepoInfo::fromRawValue("hearkenworks/parakeet-tdt-0.6b-v3-coreml"));
  EXPECT_FALSE(ParakeetEncoderPrecisionInfo::fromRawValue("INT4"));
  EXPECT_EQ(ParakeetEncoderPrecisionInfo::encoderFileName(ParakeetEncoderPrecision::int4), "EncoderInt4.mlmodelc");
}

TEST(ModelNamesTest, RequiredSetsByRepositoryAndVariant) {
  using V = std::optional<std::string>;
  struct Case {
    Repo repo;
    V variant;
    NameSet expected;
  } cases[] = {
      {Repo::parakeetV3, std::nullopt,
       {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
      {Repo::parakeetV3, "int4",
       {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
      {Repo::parakeetV3, "INT4",
       {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
      {Repo::parakeetV3, "fp16",
       {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
      {Repo::parakeetV2, std::nullopt,
       {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
      {Repo::parakeetTdtCtc110m, std::nullopt,
       {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
      {Repo::parakeetJa, std::nullopt,
       {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}},
      {Repo::diarizer, "offline",
       {"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc", "plda-parameters.json"}},
      {Repo::diarizer, "Offline", {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
      {Repo::senseVoiceSmall, "int8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc"}},
      {Repo::sortformer, "anything", {"anything"}},
      {Repo::lseendCallHome, "ls_eend_ch_100ms", {"ls_eend_ch_100ms.mlmodelc"}},
      {Repo::styletts2, "t64", {"bert_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc"}},
      {Repo::parakeetUnified, "offline-fp16",
       {"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json",
        "metadata.json", "parakeet_unified_encoder.mlmodelc"}},
      {Repo::parakeetUnified, "offline",
       {"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json",
        "metadata.json", "parakeet_unified_encoder_int8.mlmodelc"}},
      {Repo::supertonic3, "dyn-x",
       {"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc", "tts.json", "unicode_indexer.json",
        "VectorEstimatorVariants/VectorEstimator_x.mlmodelc"}},
      {Repo::supertonic3, "ane-q",
       {"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc", "tts.json", "unicode_indexer.json",
        "VectorEstimatorVariants/VectorEstimator_L128_q.mlmodelc",
        "VectorEstimatorVariants/VectorEstimator_L256_q.mlmodelc",
        "VectorEstimatorVariants/VectorEstimator_L512_q.mlmodelc"}},
      {Repo::kokoroAneJa, std::nullopt,
       {"KokoroAlbert.mlmodelc", "KokoroPostAlbert.mlmodelc", "KokoroAlignment.mlmodelc", "KokoroProsody.mlmodelc",
        "KokoroNoise_v2.mlmodelc", "KokoroVocoder.mlmodelc", "KokoroTail.mlmodelc", "vocab.json",
        "voices/jf_alpha.bin"}},
      {Repo::kokoro, std::nullopt, {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json"}},
      {Repo::kokoroAneZh, std::nullopt,
       {"KokoroAlbert.mlmodelc", "KokoroPostAlbert.mlmodelc", "KokoroAlignment.mlmodelc", "KokoroProsody.mlmodelc",
        "KokoroNoise_v2.mlmodelc", "KokoroVocoder.mlmodelc", "KokoroTail.mlmodelc", "vocab.json",
        "voices/zf_001.bin", "g2pw/g2pw.mlmodelc"}},
      {Repo::paraformerLargeZh, std::nullopt,
       {"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
        "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc"}},
      {Repo::nemotronMultilingual, std::nullopt,
       {"preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc",
        "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc"}},
      {Repo::multilingualG2p, std::nullopt, {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}},
      {Repo::cohereTranscribeCoreml, std::nullopt,
       {"cohere_encoder.mlmodelc", "cohere_decoder_cache_external_v2.mlmodelc", "vocab.json"}},
      {Repo::pocketTts, std::nullopt,
       {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc",
        "constants_bin"}},
      {Repo::styletts2, std::nullopt,
       {"text_encoder_fp16.mlmodelc", "bert_fp16.mlmodelc", "ref_encoder_fp16.mlmodelc",
        "fused_diffusion_sampler_fp16.mlmodelc", "duration_predictor_fp16.mlmodelc", "fused_f0n_har_source.mlmodelc",
        "decoder_pre_fp16.mlmodelc", "decoder_upsample_fp16.mlmodelc"}},
      {Repo::supertonic3, std::nullopt,
       {"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc", "tts.json", "unicode_indexer.json",
        "VectorEstimator.mlmodelc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModelNames::requiredModelNames(c.repo, c.variant), c.expected)
        << RepoInfo::name(c.repo) << " " << c.variant.value_or("-");
  }
  EXPECT_EQ(ModelNames::requiredModelNames(Repo::styletts2, "t512"), ModelNames::StyleTTS2::requiredModels());
  const auto allStyles = ModelNames::requiredModelNames(Repo::styletts2, "all");
  EXPECT_EQ(allStyles.size(), 14u);
  EXPECT_TRUE(allStyles.count("fused_diffusion_sampler_fp16_t256.mlmodelc"));
  EXPECT_EQ(ModelNames::StyleTTS2::bucketedModels(512), NameSet{});
  EXPECT_EQ(ModelNames::CohereTranscribe::requiredModelsLegacy(),
            (NameSet{"cohere_encoder.mlmodelc", "cohere_decoder_cache_external.mlmodelc", "vocab.json"}));
  EXPECT_EQ(ModelNames::Supertonic3::requiredModelsWithResources(),
            (NameSet{"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "VectorEstimator.mlmodelc",
                     "Vocoder.mlmodelc", "tts.json", "unicode_indexer.json"}));
  const auto lseend = ModelNames::requiredModelNames(Repo::lseendAmi);
  EXPECT_EQ(lseend.size(), 20u);
  EXPECT_TRUE(lseend.count("100ms/ls_eend_ami_100ms.mlmodelc"));
  EXPECT_TRUE(lseend.count("500ms/ls_eend_dih3_500ms.mlmodelc"));
  const auto sortformer = ModelNames::requiredModelNames(Repo::sortformer);
  EXPECT_EQ(sortformer.size(), 7u);
  EXPECT_TRUE(sortformer.count("v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc"));
  EXPECT_EQ(ModelNames::LSEEND::stepSizeFromRaw(3), ModelNames::LSEEND::StepSize::step300ms);
  EXPECT_FALSE(ModelNames::LSEEND::stepSizeFromRaw(0));
  EXPECT_FALSE(ModelNames::LSEEND::stepSizeFromRaw(6));
  for (auto repo : {Repo::parakeetV2, Repo::parakeetV3, Repo::parakeetTdtCtc110m, Repo::parakeetJa}) {
    auto set = ModelNames::requiredModelNames(repo);
    EXPECT_FALSE(set.count("parakeet_vocab.json") || set.count("vocab.json"));
  }
  for (auto repo : RepoInfo::allCases()) EXPECT_FALSE(ModelNames::requiredModelNames(repo).empty());
}

TEST(ModelRegistryTest, BaseAddressPrecedenceAndBuiltAddresses) {
  auto log = std::make_shared<test::MemoryLog>();
  ModelRegistry plain(AppLogger(log, "ModelRegistry"), fixedEnvironment({}));
  EXPECT_EQ(plain.resolveModel("Hearkenworks/parakeet-tdt-0.6b-v3-coreml", "parakeet_vocab.json"),
            std::string(ModelRegistry::defaultBaseURL) +
                "/Hearkenworks/parakeet-tdt-0.6b-v3-coreml/resolve/main/parakeet_vocab.json");

  ModelRegistry both(AppLogger(log, "ModelRegistry"),
                     fixedEnvironment({{"REGISTRY_URL", "http://a.test"}, {"MODEL_REGISTRY_URL", "http://b.test"}}));
  EXPECT_EQ(both.baseURL(), "http://a.test");
  EXPECT_EQ(both.apiModels("o/r", "tree/main"), "http://a.test/api/models/o/r/tree/main");
  EXPECT_EQ(both.resolveDataset("d", "x.json"), "http://a.test/datasets/d/resolve/main/x.json");
  EXPECT_EQ(both.apiDatasets("d", "tree/main"), "http://a.test/api/datasets/d/tree/main");
  EXPECT_EQ(both.resolveDatasetBase("d"), "http://a.test/datasets/d/resolve/main");
  both.setBaseURL("http://override.test");
  EXPECT_EQ(both.baseURL(), "http://override.test");

  ModelRegistry broken(AppLogger(log, "ModelRegistry"), fixedEnvironment({{"REGISTRY_URL", "not a url"}}));
  try {
    (void)broken.resolveModel("o/r", "f");
    FAIL();
  } catch (const ModelRegistryError& e) {
    EXPECT_EQ(e.address(), "not a url/o/r/resolve/main/f");
    EXPECT_EQ(std::string(e.what()), "Invalid URL construction: not a url/o/r/resolve/main/f");
  }
}

TEST(ModelRegistryTest, ProxyConfigurationFromLowerCaseVariables) {
  auto log = std::make_shared<test::MemoryLog>();
  ModelRegistry none(AppLogger(log, "ModelRegistry"), fixedEnvironment({{"HTTPS_PROXY", "http://p:1"}}));
  EXPECT_FALSE(none.proxyConfiguration());

  testing::internal::CaptureStderr();
  ModelRegistry noPort(AppLogger(log, "ModelRegistry"),
                       fixedEnvironment({{"https_proxy", "http://user:secret@proxy.test"}}));
  EXPECT_FALSE(noPort.proxyConfiguration());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log->contains("Invalid HTTPS proxy URL: http://proxy.test"));
  EXPECT_EQ(err.find("secret"), std::string::npos);

  ModelRegistry both(AppLogger(log, "ModelRegistry"),
                     fixedEnvironment({{"https_proxy", "http://user:secret@proxy.test:3128"},
                                       {"http_proxy", "http://plain.test:8080"}}));
  auto configuration = both.proxyConfiguration();
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->size(), 6u);
  EXPECT_EQ(std::get<std::string>(configuration->at("HTTPSProxy")), "proxy.test");
  EXPECT_EQ(std::get<int>(configuration->at("HTTPSPort")), 3128);
  EXPECT_EQ(proxyFor(*configuration, "https"), "http://proxy.test:3128");
  EXPECT_EQ(proxyFor(*configuration, "http"), "http://plain.test:8080");
  EXPECT_TRUE(log->contains("Configured HTTPS proxy: proxy.test:3128"));
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
}

// The streaming diarizer's presets, and which configurations count as a
// variant's: the same input window, the same fifo and a speaker cache of 188.
TEST(ModelNamesTest, SortformerPresetsAndTheWindowMatchingRule) {
  using Variant = ModelNames::Sortformer::Variant;
  struct Row {
    Variant variant;
    int chunkLen, chunkRightContext, fifoLen, spkcacheUpdatePeriod;
    int group;  // variants of one group match each other's presets
  };
  const Row rows[] = {
      {Variant::fastV2, 6, 7, 40, 31, 0},           {Variant::fastV2_1, 6, 7, 40, 31, 0},
      {Variant::balancedV2, 6, 7, 188, 144, 1},     {Variant::balancedV2_1, 6, 7, 188, 144, 1},
      {Variant::highContextV2, 340, 40, 40, 340, 2}, {Variant::highContextV2_1, 340, 40, 40, 340, 2},
      {Variant::efficientV2_1, 25, 7, 40, 31, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ModelNames::Sortformer::stem(row.variant));
    const SortformerConfig preset = SortformerConfig::preset(row.variant);
    EXPECT_EQ(preset.chunkLen, row.chunkLen);
    EXPECT_EQ(preset.chunkRightContext, row.chunkRightContext);
    EXPECT_EQ(preset.fifoLen, row.fifoLen);
    EXPECT_EQ(preset.spkcacheUpdatePeriod, row.spkcacheUpdatePeriod);
    // The values every preset shares.
    EXPECT_EQ(preset.precision, ModelNames::Sortformer::ModelPrecision::fp16);
    EXPECT_EQ(std::tie(preset.numSpeakers, preset.preEncoderDims, preset.subsamplingFactor, preset.chunkLeftContext,
                       preset.spkcacheLen, preset.spkcacheSilFramesPerSpk, preset.sampleRate, preset.melWindow,
                       preset.melStride, preset.melFeatures, preset.maxIndex),
              std::make_tuple(4, 512, 8, 1, 188, 3, 16000, 400, 160, 128, 99999));
    EXPECT_FALSE(preset.debugMode);
    EXPECT_EQ(std::tie(preset.silenceThreshold, preset.predScoreThreshold, preset.scoresBoostLatest,
                       preset.strongBoostRate, preset.weakBoostRate, preset.minPosScoresRate),
              std::make_tuple(0.2f, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f));
    for (const auto& other : rows) {
      EXPECT_EQ(preset.matches(other.variant), row.group == other.group) << ModelNames::Sortformer::stem(other.variant);
    }
  }
  EXPECT_EQ(SortformerConfig::defaultVariant, Variant::fastV2_1);
  EXPECT_EQ(SortformerConfig::defaultConfig(), SortformerConfig::preset(Variant::fastV2_1));

  // The window counts, not how it is split; the speaker cache must be 188.
  SortformerConfig config = SortformerConfig::preset(Variant::efficientV2_1);
  config.chunkLen = 26;
  config.chunkRightContext = 6;
  EXPECT_TRUE(config.matches(Variant::efficientV2_1));
  config.spkcacheLen = 187;
  EXPECT_FALSE(config.matches(Variant::efficientV2_1));
}

template <std::size_t N>
std::vector<std::string_view> listed(const std::string_view (&names)[N]) {
  return {std::begin(names), std::end(names)};
}

TEST(ModelNamesTest, ModelBaseNamesAndStateFunctions) {
  using PocketTTS = ModelNames::PocketTTS;
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(listed(PocketTTS::modelBaseNames),
            (Names{"cond_step", "cond_prefill", "flowlm_step", "flowlm_stepv2", "flow_decoder", "flow_decoder_fused",
                   "flowlm_step_ane", "cond_prefill_ane", "pocket_state", "mimi_decoder", "mimi_encoderv2"}));
  EXPECT_EQ(listed(ModelNames::StyleTTS2::modelBaseNames),
            (Names{"text_encoder_fp16", "bert_fp16", "ref_encoder_fp16", "fused_diffusion_sampler_fp16",
                   "duration_predictor_fp16", "fused_f0n_har_source", "decoder_pre_fp16", "decoder_upsample_fp16"}));
  EXPECT_EQ(listed(ModelNames::Supertonic3::modelBaseNames),
            (Names{"TextEncoder", "DurationPredictor", "VectorEstimator", "Vocoder"}));
  EXPECT_EQ(ModelNames::fileName(PocketTTS::mimiEncoderV2), "mimi_encoderv2.mlmodelc");
  // Every file of every layout is one of the named models (or the constants).
  const auto names = listed(PocketTTS::modelBaseNames);
  for (auto layout : {PocketTTS::Layout::standard, PocketTTS::Layout::neuralEngine, PocketTTS::Layout::stateful}) {
    for (const auto& file : PocketTTS::requiredModels(PocketTTS::FlowStep::v2, layout)) {
      const bool named = file == PocketTTS::constantsFile ||
                         std::any_of(names.begin(), names.end(),
                                     [&](std::string_view name) { return ModelNames::fileName(name) == file; });
      EXPECT_TRUE(named) << file;
    }
  }
  EXPECT_EQ(PocketTTS::name(PocketTTS::StateFunction::writeState), "write_state");
  EXPECT_EQ(PocketTTS::name(PocketTTS::StateFunction::prefill), "prefill");
  EXPECT_EQ(PocketTTS::name(PocketTTS::StateFunction::generate), "generate");
}

}  // namespace
}  // namespace hearken
