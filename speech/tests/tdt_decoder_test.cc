#include <gtest/gtest.h>

#include "hearken/ane_memory_utils.h"
#include "hearken/asr_error.h"
#include "hearken/download_error.h"
#include "hearken/tdt_decoder.h"
#include "hearken/tdt_model_inference.h"
#include "platform/sim/scripted_model.h"
#include "platform/sim/test_model_runtime.h"
#include "testing/temp_dir.h"

namespace hearken {
namespace {

using platform::Tensor;
using platform::TensorDataType;
using platform::sim::ScriptedJointRule;
using platform::sim::ScriptedModelSpec;

constexpr int kHidden = 8;
constexpr int kBlank = 1000;

// A rule: frames with `code` answer `token` with the duration bin (after `after` when given).
ScriptedJointRule rule(int code, int token, int durationBin = 1, std::optional<int> after = std::nullopt,
                       float probability = 0.9f) {
  ScriptedJointRule r;
  r.frameCode = code;
  r.token = token;
  r.durationBin = durationBin;
  r.afterToken = after;
  r.probability = probability;
  return r;
}

// Decodes encoder frames with scripted prediction and joint networks.
class DecoderTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::Model> load(const ScriptedModelSpec& spec) {
    const auto folder = dir / ("model" + std::to_string(++models) + ".mlmodelc");
    platform::sim::writeScriptedModel(folder, spec);
    auto model = runtime.load(folder, {});
    EXPECT_TRUE(model.ok()) << model.error().message;
    return model.ok() ? model.value() : nullptr;
  }

  void script(std::vector<ScriptedJointRule> rules, int topK = 0, int blankDurationBin = 1) {
    auto spec = ScriptedModelSpec::jointNetwork(kHidden, config.tdtConfig.blankId, std::move(rules), topK);
    spec.blankDurationBin = blankDurationBin;
    joint = load(spec);
  }

  // [1, kHidden, frames] with each frame's code in hidden element 0.
  static Tensor encoderOutput(const std::vector<int>& codes) {
    auto tensor = Tensor::zeros({1, kHidden, static_cast<std::int64_t>(codes.size())}, TensorDataType::float32);
    for (std::size_t f = 0; f < codes.size(); ++f) tensor.set(static_cast<std::int64_t>(f), codes[f]);
    return tensor;
  }

  TdtHypothesis decode(const std::vector<int>& codes, TdtDecoderState& state, TdtDecodeRequest request = {}) {
    request.encoderOutput = encoderOutput(codes);
    request.encoderSequenceLength = static_cast<std::int64_t>(codes.size());
    if (request.actualAudioFrames == 0) request.actualAudioFrames = request.encoderSequenceLength;
    request.decoderModel = decoder.get();
    request.jointModel = joint.get();
    request.decoderState = &state;
    return TdtDecoderV3(AppLogger(nullptr, "TDT"), config).decode(request);
  }

  // Frames whose code is their index + 1 and which each emit that code as token.
  std::vector<int> countingFrames(int frames) {
    std::vector<int> codes;
    std::vector<ScriptedJointRule> rules;
    for (int f = 0; f < frames; ++f) {
      codes.push_back(f + 1);
      rules.push_back(rule(f + 1, f + 1));
    }
    script(rules);
    return codes;
  }

  qmtest::TempDir dir;
  int models = 0;
  platform::sim::TestModelRuntime runtime;
  ASRConfig config = [] {
    ASRConfig c;
    c.encoderHiddenSize = kHidden;
    c.tdtConfig.blankId = kBlank;
    return c;
  }();
  std::shared_ptr<platform::Model> decoder = load(ScriptedModelSpec::predictionNetwork(2));
  std::shared_ptr<platform::Model> joint;
};

TEST_F(DecoderTest, StartFrameFollowsTheCarriedState) {
  struct Case {
    std::optional<int> timeJump;
    int contextFrames;
    std::optional<int> override;
    std::optional<int> firstFrame;  // none: nothing decoded
  } cases[] = {{std::nullopt, 0, std::nullopt, 0}, {std::nullopt, 3, std::nullopt, 3}, {0, 0, std::nullopt, 25},
               {2, 0, std::nullopt, 2},           {-3, 1, std::nullopt, 0},          {2, 0, 7, 7},
               {std::nullopt, 40, std::nullopt, std::nullopt}};
  const auto codes = countingFrames(40);
  for (const auto& c : cases) {
    TdtDecoderState state(2);
    state.timeJump = c.timeJump;
    TdtDecodeRequest request;
    request.contextFrameAdjustment = c.contextFrames;
    request.startFrameOverride = c.override;
    const auto hypothesis = decode(codes, state, request);
    if (!c.firstFrame) {
      EXPECT_TRUE(hypothesis.ySequence.empty());
      EXPECT_EQ(state.timeJump, c.timeJump);  // an early exit leaves the state alone
      EXPECT_FALSE(state.lastToken);
      continue;
    }
    ASSERT_FALSE(hypothesis.timestamps.empty());
    EXPECT_EQ(hypothesis.timestamps.front(), *c.firstFrame) << c.contextFrames << " " << c.timeJump.value_or(-99);
    EXPECT_EQ(hypothesis.ySequence.front(), *c.firstFrame + 1);
  }
}

TEST_F(DecoderTest, SilenceEmitsNothingAndCarriesTheTimeJump) {
  script({}, 0, /*blankDurationBin=*/4);  // every blank advances 4 frames
  for (bool last : {false, true}) {
    TdtDecoderState state(2);
    state.lastToken = 7;
    state.predictorOutput = Tensor::zeros({1, 640, 1}, TensorDataType::float32);
    TdtDecodeRequest request;
    request.isLastChunk = last;
    const auto hypothesis = decode(std::vector<int>(30, 0), state, request);
    EXPECT_TRUE(hypothesis.ySequence.empty());
    EXPECT_FALSE(hypothesis.lastToken);
    EXPECT_EQ(state.lastToken, 7);
    EXPECT_EQ(state.timeJump, last ? std::nullopt : std::optional<int>(2));  // 0, 4, ... 28, 32 = 30 + 2
  }
  // Too short to decode: nothing happens, the state is untouched.
  TdtDecoderState state(2);
  state.timeJump = 3;
  EXPECT_TRUE(decode({0}, state).ySequence.empty());
  EXPECT_EQ(state.timeJump, 3);
}

TEST_F(DecoderTest, TokensOnOneFrameAndTheSymbolLimit) {
  // Frame 3 answers 11 then, after 11, 12; both with duration 0.
  const std::vector<int> codes{0, 0, 0, 50, 0, 0, 0, 0};
  for (int maxSymbols : {10, 1}) {
    config.tdtConfig.maxSymbolsPerStep = maxSymbols;
    script({rule(50, 11, 0), rule(50, 12, 0, 11), rule(50, kBlank, 1, 12)});
    TdtDecoderState state(2);
    const auto h = decode(codes, state);
    if (maxSymbols == 10) {
      EXPECT_EQ(h.ySequence, (std::vector<int>{11, 12}));
      EXPECT_EQ(h.timestamps, (std::vector<int>{3, 3}));
      EXPECT_EQ(h.tokenDurations, (std::vector<int>{0, 1}));  // the second one on the frame advances
    } else {
      EXPECT_EQ(h.ySequence, (std::vector<int>{11}));  // every emission forces one frame of advance
    }
  }
}

TEST_F(DecoderTest, TokenLimitEndsTheCallWithANegativeTimeJump) {
  config.tdtConfig.maxTokensPerChunk = 3;
  script({rule(20, 5)});
  TdtDecoderState state(2);
  std::vector<int> codes(20, 0);
  for (int f : {1, 3, 5, 7, 9}) codes[static_cast<std::size_t>(f)] = 20;
  const auto h = decode(codes, state);
  EXPECT_EQ(h.timestamps, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(state.timeJump, 8 - 20);  // stopped after the fourth emission, at frame 7 + 1
  EXPECT_EQ(state.lastToken, 5);
}

TEST_F(DecoderTest, TokensBeforeTheMinimumFrameMoveTheStateButAreNotRecorded) {
  script({rule(20, 5), rule(21, 6)});
  TdtDecoderState state(2);
  std::vector<int> codes(12, 0);
  codes[2] = 20;
  codes[8] = 21;
  TdtDecodeRequest request;
  request.globalFrameOffset = 100;
  request.minimumGlobalFrame = 105;
  const auto h = decode(codes, state, request);
  EXPECT_EQ(h.ySequence, (std::vector<int>{6}));
  EXPECT_EQ(h.timestamps, (std::vector<int>{108}));
  EXPECT_EQ(h.lastToken, 6);
  // The prediction network ran three times (priming and both tokens) on the state's own arrays.
  EXPECT_EQ(state.hiddenState.get(0), 3.0);
  EXPECT_FALSE(state.predictorOutput);  // primed in this call
}

TEST_F(DecoderTest, LastWindowFlushRecoversATokenAtTheFinalFrame) {
  script({rule(20, 5), rule(20, kBlank, 1, 5)});
  std::vector<int> codes(10, 0);
  codes[9] = 20;  // its advance reaches the bound, so the main loop drops it
  for (bool last : {false, true}) {
    TdtDecoderState state(2);
    TdtDecodeRequest request;
    request.isLastChunk = last;
    const auto h = decode(codes, state, request);
    EXPECT_EQ(h.ySequence, last ? std::vector<int>{5} : std::vector<int>{});
    if (last) {
      EXPECT_EQ(h.timestamps, (std::vector<int>{9}));
    }
  }
}

TEST_F(DecoderTest, SeamTokensDropThePredictorOutput) {
  config.tdtConfig.blankId = 8192;
  script({rule(20, 7883), rule(21, 42)});
  for (int token : {7883, 42}) {
    TdtDecoderState state(2);
    const auto h = decode({0, token == 7883 ? 20 : 21, 0, 0}, state);
    EXPECT_EQ(state.lastToken, token);
    EXPECT_FALSE(state.predictorOutput);  // primed here, so absent either way
    state.predictorOutput = Tensor::zeros({1, 640, 1}, TensorDataType::float32);
    state.timeJump.reset();
    decode({0, 0, 0, 0}, state);  // emits nothing; keeps the carried output unless the last token drops it
    EXPECT_EQ(state.predictorOutput.has_value(), token != 7883);
  }
}

TEST_F(DecoderTest, MalformedOutputsAndConfigurationsFail) {
  auto failure = [&](const std::function<void()>& run) -> std::string {
    try {
      run();
    } catch (const ASRError& e) {
      EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
      return e.what();
    }
    return "no failure";
  };
  auto decodeWord = [&](std::optional<Language> language = std::nullopt) {
    TdtDecoderState state(2);
    TdtDecodeRequest request;
    request.language = language;
    decode({0, 20, 0, 0}, state, request);
  };
  auto jointWith = [&](const std::function<void(ScriptedModelSpec&)>& change, int topK = 0) {
    auto spec = ScriptedModelSpec::jointNetwork(kHidden, kBlank, {rule(20, 5)}, topK);
    change(spec);
    joint = load(spec);
  };
  auto output = [](ScriptedModelSpec& spec, const std::string& name) -> platform::FeatureDescription& {
    for (auto& f : spec.outputs) {
      if (f.name == name) return f;
    }
    throw std::logic_error(name);
  };
  auto dropOutput = [](ScriptedModelSpec& spec, const std::string& name) {
    std::erase_if(spec.outputs, [&](const auto& f) { return f.name == name; });
  };

  script({rule(20, 5, 5)});
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Duration bin index out of range: 5");
  script({rule(20, 5000)});
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Token id out of range: 5000");
  script({rule(20, 5)});
  config.tdtConfig.durationBins = {0, 1, -2};
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Invalid duration bin: -2");
  config.tdtConfig.durationBins = {0, 1, 2, 3, 4};

  jointWith([&](auto& spec) { dropOutput(spec, "token_id"); });
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Joint decision output missing token_id");
  jointWith([&](auto& spec) { dropOutput(spec, "duration"); });
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Joint decision output missing duration");
  jointWith([&](auto& spec) { output(spec, "token_id").shape = {1, 1, 2}; });
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Joint decision returned unexpected tensor shapes");
  jointWith([&](auto& spec) { output(spec, "token_id").dataType = TensorDataType::float32; });
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Expected Int32 for token_id, got 65568");
  jointWith([&](auto& spec) { output(spec, "token_prob").dataType = TensorDataType::int32; });
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Expected Float32 for token_prob, got 131104");
  jointWith([&](auto& spec) { dropOutput(spec, "top_k_ids"); }, 4);
  EXPECT_EQ(failure([&] { decodeWord(Language::english); }),
            "ASR processing failed: Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
  decodeWord();  // without a hint the top-K outputs are not read
  jointWith([&](auto& spec) { output(spec, "top_k_ids").shape = {1, 1, 5}; }, 4);
  EXPECT_EQ(failure([&] { decodeWord(Language::english); }),
            "ASR processing failed: Joint decision top-K length mismatch: 5 vs 4");
  jointWith([&](auto& spec) { output(spec, "top_k_ids").dataType = TensorDataType::float32; }, 4);
  EXPECT_EQ(failure([&] { decodeWord(Language::english); }),
            "ASR processing failed: Expected Int32 for top_k_ids, got 65568");

  script({rule(20, 5)});
  auto noProjection = ScriptedModelSpec::predictionNetwork(2);
  std::erase_if(noProjection.outputs, [](const auto& f) { return f.name == "decoder"; });
  decoder = load(noProjection);
  EXPECT_EQ(failure([&] { decodeWord(); }), "ASR processing failed: Invalid decoder output");
}

TEST(EncoderFrameViewTest, LayoutsAndChecks) {
  struct Case {
    std::vector<std::int64_t> shape;
    TensorDataType type;
    std::int64_t validLength;
    std::string error;  // empty: built
    int timeAxis;
    std::int64_t count;
  } cases[] = {
      {{1, 1024, 188}, TensorDataType::float32, 150, "", 2, 150},
      {{1, 188, 1024}, TensorDataType::float32, 150, "", 1, 150},
      {{1, 1024, 1024}, TensorDataType::float32, 2000, "", 2, 1024},
      {{1, 1024, 188}, TensorDataType::float32, 0, "Encoder output has no frames", 0, 0},
      {{2, 1024, 188}, TensorDataType::float32, 10, "Unsupported batch dimension: 2", 0, 0},
      {{1, 512, 188}, TensorDataType::float32, 10, "Encoder hidden size mismatch: [1, 512, 188], expected 1024", 0, 0},
      {{1, 188}, TensorDataType::float32, 10, "Invalid encoder output shape: [1, 188]", 0, 0},
      {{1, 1024, 4}, TensorDataType::float16, 4, "Unsupported encoder output type: float16", 0, 0},
  };
  for (const auto& c : cases) {
    const auto tensor = Tensor::zeros(c.shape, c.type);
    try {
      EncoderFrameView view(tensor, c.validLength, 1024);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(view.timeAxis(), c.timeAxis);
      EXPECT_EQ(view.count(), c.count);
    } catch (const ASRError& e) {
      EXPECT_EQ(e.what(), "ASR processing failed: " + c.error);
    }
  }
  // Frames are read through both layouts' strides; indices are checked first.
  auto timeMajor = Tensor::zeros({1, 3, 4}, TensorDataType::float32);
  for (int i = 0; i < 12; ++i) timeMajor.set(i, i);
  EncoderFrameView view(timeMajor, 3, 4);
  float frame[8] = {};
  view.copyFrame(1, frame, 2);
  EXPECT_EQ((std::vector<float>{frame[0], frame[2], frame[4], frame[6]}), (std::vector<float>{4, 5, 6, 7}));
  for (std::int64_t index : {-1, 3}) {
    EXPECT_THROW(view.copyFrame(index, frame, 1), ASRError);
  }
  EXPECT_THROW(view.copyFrame(0, frame, 0), ASRError);
}

TEST(DecoderStepTest, ProjectionLayoutsAndChecks) {
  auto projection = [](std::vector<std::int64_t> shape, TensorDataType type = TensorDataType::float32) {
    auto t = Tensor::zeros(std::move(shape), type);
    for (std::int64_t i = 0; i < t.count(); ++i) t.set(i, static_cast<double>(i % 640));
    return t;
  };
  const auto a = TdtModelInference::prepareDecoderStep(projection({1, 640, 1}), nullptr);
  const auto b = TdtModelInference::prepareDecoderStep(projection({1, 1, 640}), nullptr);
  for (std::int64_t i : {0, 1, 639}) {
    EXPECT_EQ(a.get(i), static_cast<double>(i));
    EXPECT_EQ(b.get(i), static_cast<double>(i));
  }
  struct Case {
    Tensor projection;
    std::string error;
  } cases[] = {
      {projection({1, 640, 2}), "Decoder projection time axis must be 1: [1, 640, 2]"},
      {projection({1, 640}), "Invalid decoder projection rank: [1, 640]"},
      {projection({2, 640, 1}), "Unsupported decoder batch dimension: 2"},
      {projection({1, 512, 1}), "Decoder projection hidden size mismatch: [1, 512, 1]"},
      {projection({1, 640, 1}, TensorDataType::float16), "Unsupported decoder projection type: float16"},
  };
  for (const auto& c : cases) {
    try {
      TdtModelInference::prepareDecoderStep(c.projection, nullptr);
      ADD_FAILURE() << c.error;
    } catch (const ASRError& e) {
      EXPECT_EQ(e.what(), "ASR processing failed: " + c.error);
    }
  }
  const auto wrong = Tensor::zeros({1, 640, 2}, TensorDataType::float32);
  try {
    TdtModelInference::prepareDecoderStep(projection({1, 640, 1}), &wrong);
    ADD_FAILURE();
  } catch (const ASRError& e) {
    EXPECT_STREQ(e.what(), "ASR processing failed: Prepared decoder step shape mismatch: 1x640x2");
  }
}

TEST(DecoderStateTest, CreationResetAndUpdate) {
  TdtDecoderState state(1);
  EXPECT_EQ(state.hiddenState.shape(), (std::vector<std::int64_t>{1, 1, 640}));
  EXPECT_EQ(state.cellState.dataType(), TensorDataType::float32);
  const TdtDecoderState copy = state;
  state.hiddenState.set(5, 2.0);
  EXPECT_EQ(copy.hiddenState.get(5), 2.0);  // copies share the arrays
  state.lastToken = 3;
  state.timeJump = 1;
  state.predictorOutput = Tensor::zeros({1, 640, 1}, TensorDataType::float32);
  state.reset();
  EXPECT_TRUE(state.hiddenState.sharesStorageWith(copy.hiddenState));
  EXPECT_EQ(copy.hiddenState.get(5), 0.0);
  EXPECT_FALSE(state.lastToken || state.timeJump || state.predictorOutput);

  const auto newHidden = Tensor::zeros({1, 1, 640}, TensorDataType::float32);
  state.update({{"h_out", newHidden}});
  EXPECT_TRUE(state.hiddenState.sharesStorageWith(newHidden));
  EXPECT_TRUE(state.cellState.sharesStorageWith(copy.cellState));

  try {
    TdtDecoderState::make(0);
    ADD_FAILURE();
  } catch (const DecoderStateError& e) {
    EXPECT_STREQ(e.what(), "Failed to allocate decoder state: invalidShape");
  }
  EXPECT_THROW(TdtDecoderState(0), ANEMemoryError);
}

TEST(TdtConfigTest, DefaultsAndTheV2Adapter) {
  const auto& d = TdtConfig::defaultConfig();
  EXPECT_EQ(d, (TdtConfig{true, 10, {0, 1, 2, 3, 4}, 8192, 20, 150, 5}));
  ASRConfig config;
  config.parallelChunkConcurrency = 0;
  EXPECT_EQ(TdtDecoderV2(config).config.tdtConfig.blankId, 1024);
  EXPECT_EQ(TdtDecoderV2(config).config.parallelChunkConcurrency, 1);
  config.tdtConfig.blankId = 1024;
  EXPECT_EQ(TdtDecoderV2(config).config, config);  // already adapted: kept as it is
}

}  // namespace
}  // namespace hearken
