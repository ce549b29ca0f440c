#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/scripted_model.h"
#include "platform/sim/test_model_runtime.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

TEST(TensorTest, HalfConversionRoundsToNearestEven) {
  struct Case {
    float in;
    std::uint16_t bits;
  } cases[] = {{0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3c00},  {-2.0f, 0xc000},
               {65504.0f, 0x7bff}, {70000.0f, 0x7c00}, {5.960464e-8f, 0x0001}, {1e-9f, 0x0000},
               {1.00048828125f, 0x3c00},  // exactly halfway: rounds to even
               {1.00146484375f, 0x3c02}};
  for (const auto& c : cases) {
    EXPECT_EQ(floatToHalf(c.in), c.bits) << c.in;
  }
  EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
  for (float v : {0.5f, -3.25f, 1024.0f, 6.1035156e-05f}) EXPECT_EQ(halfToFloat(floatToHalf(v)), v);
}

TEST(TensorTest, StridedAccessAndSharedStorage) {
  std::vector<float> memory(2 * 16, -1.0f);
  bool released = false;
  {
    auto wrapped = Tensor::wrap(memory.data(), {2, 3}, {16, 1}, TensorDataType::float32,
                                [&](void*) { released = true; });
    ASSERT_TRUE(wrapped.ok());
    Tensor copy = wrapped.value();
    copy.set(3, 7.0);  // row 1, column 0
    EXPECT_EQ(memory[16], 7.0f);
    EXPECT_EQ(wrapped.value().get(3), 7.0);
    EXPECT_TRUE(copy.sharesStorageWith(wrapped.value()));
    EXPECT_EQ(copy.count(), 6);
  }
  EXPECT_TRUE(released);
  EXPECT_FALSE(Tensor::wrap(memory.data(), {2, 0}, {16, 1}, TensorDataType::float32, {}).ok());
  EXPECT_FALSE(Tensor::wrap(memory.data(), {2}, {16, 1}, TensorDataType::float32, {}).ok());
}

TEST(TestModelRuntimeTest, LoadsWrittenModelAndPredictsIntoBackings) {
  qmtest::TempDir dir;
  sim::TestModelSpec spec;
  spec.inputs = {{"audio", {1, 4}, TensorDataType::float32}};
  spec.outputs = {{"mel", {1, 3}, TensorDataType::float32}, {"length", {1}, TensorDataType::int32}};
  spec.scale = 2.0;
  spec.step = 1.0;
  sim::writeTestModel(dir / "Preprocessor.mlmodelc", spec);

  sim::TestModelRuntime runtime;
  auto model = runtime.load(dir / "Preprocessor.mlmodelc", {ComputeUnits::cpuOnly, true});
  ASSERT_TRUE(model.ok()) << model.error().message;
  EXPECT_EQ(model.value()->inputs(), spec.inputs);

  auto audio = Tensor::zeros({1, 4}, TensorDataType::float32);
  for (int i = 0; i < 4; ++i) audio.set(i, i);  // sum 6
  PredictionOptions options;
  auto backing = Tensor::zeros({1, 3}, TensorDataType::float32);
  options.outputBackings.emplace("mel", backing);
  auto out = model.value()->predict({{"audio", audio}}, options);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_TRUE(out.value().at("mel").sharesStorageWith(backing));
  EXPECT_EQ(backing.get(2), 14.0);  // 2 × 6 + 2
  EXPECT_EQ(out.value().at("length").get(0), 12.0);
  EXPECT_FALSE(model.value()->predict({}, {}).ok());
  ASSERT_EQ(runtime.loads().size(), 1u);
  EXPECT_EQ(runtime.loads()[0].configuration.computeUnits, ComputeUnits::cpuOnly);
}

TEST(TestModelRuntimeTest, CorruptOrMissingDescriptionFailsToLoad) {
  qmtest::TempDir dir;
  dir.write("Broken.mlmodelc/coremldata.bin", "not a model");
  sim::TestModelRuntime runtime;
  for (const char* name : {"Broken.mlmodelc", "Absent.mlmodelc"}) {
    auto model = runtime.load(dir / name, {});
    ASSERT_FALSE(model.ok()) << name;
    EXPECT_EQ(model.error().code, "modelLoad");
  }
  EXPECT_FALSE(makeUnavailableModelRuntime()->load(dir / "Broken.mlmodelc", {}).ok());
}

TEST(ScriptedModelTest, FramesCarryCodesAndTheJointAnswersItsScript) {
  qmtest::TempDir dir;
  sim::TestModelRuntime runtime;
  auto load = [&](const std::string& name, const sim::ScriptedModelSpec& spec) {
    sim::writeScriptedModel(dir / name, spec);
    auto model = runtime.load(dir / name, {});
    EXPECT_TRUE(model.ok()) << model.error().message;
    return model.value();
  };
  // Front end: frame codes of the valid samples only.
  auto front = load("Front.mlmodelc", sim::ScriptedModelSpec::fusedFrontEnd(4, 6400));
  auto audio = Tensor::zeros({1, 6400}, TensorDataType::float32);
  for (int i = 1280; i < 2560; ++i) audio.set(i, sim::scriptedFrameValue(42));
  for (int i = 3840; i < 5120; ++i) audio.set(i, sim::scriptedFrameValue(-7));
  auto length = Tensor::zeros({1}, TensorDataType::int32);
  length.set(0, 3841);  // frame 3 has one valid sample
  auto out = front->predict({{"audio_signal", audio}, {"audio_length", length}}, {});
  ASSERT_TRUE(out.ok()) << out.error().message;
  const Tensor& encoder = out.value().at("encoder");  // [1, 4, 5]
  EXPECT_EQ(encoder.get(1), 42.0);
  EXPECT_EQ(encoder.get(3), -7.0);
  EXPECT_EQ(encoder.get(5 + 1), 0.0);  // hidden element 1 stays 0
  EXPECT_EQ(out.value().at("encoder_length").get(0), 4.0);

  // Joint: the rule after the last token wins over the rule for any token.
  sim::ScriptedJointRule any{42, std::nullopt, 5, 0.75f, 2, {}};
  sim::ScriptedJointRule after{42, 5, 6, 0.5f, 1, {}};
  auto joint = load("Joint.mlmodelc", sim::ScriptedModelSpec::jointNetwork(4, 99, {any, after}));
  auto step = Tensor::zeros({1, 4, 1}, TensorDataType::float32);
  auto decoderStep = Tensor::zeros({1, 640, 1}, TensorDataType::float32);
  step.set(0, 42);
  PredictionOptions options;
  options.omitBackedOutputs = true;
  for (const auto& f : joint->outputs()) options.outputBackings.emplace(f.name, Tensor::zeros(f.shape, f.dataType));
  struct Case {
    double code, last;
    int token;
  } cases[] = {{42, 0, 5}, {42, 5, 6}, {3, 5, 99}};
  for (const auto& c : cases) {
    step.set(0, c.code);
    decoderStep.set(0, c.last);
    auto answer = joint->predict({{"encoder_step", step}, {"decoder_step", decoderStep}}, options);
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer.value().empty());  // every output went into its backing
    EXPECT_EQ(options.outputBackings.at("token_id").get(0), c.token);
  }
  EXPECT_FALSE(runtime.load(dir / "Broken.mlmodelc", {}).ok());
}

}  // namespace
}  // namespace platform
