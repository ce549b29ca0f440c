#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "hearken/asr_performance_metrics.h"
#include "hearken/language.h"
#include "hearken/ml_array_cache.h"
#include "hearken/ml_model_configuration_utils.h"
#include "hearken/progress_emitter.h"
#include "hearken/string_utils.h"
#include "hearken/system_info.h"
#include "memory_log.h"

namespace hearken {
namespace {

using platform::TensorDataType;

TEST(MLArrayCacheTest, LendsLastReturnedFirstAndZeroed) {
  MLArrayCache cache;
  auto a = cache.getArray({1, 4}, TensorDataType::float32);
  auto b = cache.getArray({1, 4}, TensorDataType::float32);
  EXPECT_EQ(cache.keyCount(), 0u);
  a.set(0, 5);
  b.set(1, 6);
  cache.returnArray(a);
  cache.returnArray(b);
  auto first = cache.getArray({1, 4}, TensorDataType::float32);
  auto second = cache.getArray({1, 4}, TensorDataType::float32);
  EXPECT_TRUE(first.sharesStorageWith(b));
  EXPECT_TRUE(second.sharesStorageWith(a));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(first.get(i) + second.get(i), 0);
  EXPECT_FALSE(cache.getArray({1, 4}, TensorDataType::float16).sharesStorageWith(a));
}

TEST(MLArrayCacheTest, BudgetIsSharedAmongKeys) {
  MLArrayCache cache;
  const MLArrayCache::CacheKey small{{1, 2}, TensorDataType::float32};
  for (int i = 0; i < 101; ++i) cache.returnArray(platform::Tensor::zeros({1, 2}, TensorDataType::float32));
  EXPECT_EQ(cache.cachedCount(small), 100u);

  MLArrayCache shared;
  shared.returnArray(platform::Tensor::zeros({3}, TensorDataType::int32));
  for (int i = 0; i < 60; ++i) shared.returnArray(platform::Tensor::zeros({1, 2}, TensorDataType::float32));
  EXPECT_EQ(shared.cachedCount(small), 50u);

  struct Case {
    std::size_t entries;
    std::size_t each;
  } cases[] = {{1, 5}, {30, 3}, {101, 0}};
  for (const auto& c : cases) {
    MLArrayCache warm;
    std::vector<std::pair<std::vector<std::int64_t>, TensorDataType>> list;
    for (std::size_t i = 0; i < c.entries; ++i) list.push_back({{1, static_cast<std::int64_t>(i + 1)}, TensorDataType::float32});
    warm.prewarm(list);
    EXPECT_EQ(warm.keyCount(), c.entries);
    EXPECT_EQ(warm.cachedCount({{1, 1}, TensorDataType::float32}), c.each) << c.entries;
  }
}

TEST(ModelConfigurationUtilsTest, FoldersConfigurationAndFill) {
  auto env = fixedEnvironment({{"HOME", "/home/u"}});
  EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(std::nullopt, env), "/home/u/.local/share/Hearken/Models");
  EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetV3, fixedEnvironment({{"XDG_DATA_HOME", "/d"}})),
            "/d/Hearken/Models/parakeet-tdt-0.6b-v3");
  auto configuration = MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndNeuralEngine);
  EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
  auto half = platform::Tensor::zeros({4}, TensorDataType::float16);
  MLModelConfigurationUtils::fill(half, 2.0);
  EXPECT_EQ(half.get(3), 0);
  auto ints = platform::Tensor::zeros({4}, TensorDataType::int32);
  MLModelConfigurationUtils::fill(ints, 7.0);
  EXPECT_EQ(ints.get(3), 7);
}

TEST(ProgressEmitterTest, SessionLifecycle) {
  ProgressEmitter emitter;
  emitter.report(0.5);  // idle: ignored
  emitter.finishSession();
  auto stream = emitter.startSession();
  EXPECT_EQ(emitter.startSession(), stream);
  for (double v : {-0.2, 0.4, 1.7}) emitter.report(v);
  emitter.finishSession();
  std::vector<double> seen;
  while (auto v = stream->next()) seen.push_back(*v);
  EXPECT_EQ(seen, (std::vector<double>{0.0, 0.0, 0.4, 1.0, 1.0}));

  auto second = emitter.startSession();
  EXPECT_NE(second, stream);
  EXPECT_EQ(second->next(), 0.0);
  emitter.failSession(std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_THROW(second->next(), std::runtime_error);
  EXPECT_FALSE(emitter.isActive());
  emitter.failSession(nullptr);  // idle already: stays idle
  EXPECT_FALSE(emitter.isActive());
}

TEST(PerformanceMetricsTest, SummaryAndCodedForm) {
  ASRPerformanceMetrics m{0.1234, 1.5, 0.25, 2.0, 120.0f, 512.4f, std::nullopt};
  EXPECT_EQ(m.summary(),
            "Performance Metrics:\n- Preprocessor: 0.123s\n- Encoder: 1.500s\n- Decoder: 0.250s\n- Total: 2.000s\n"
            "- RTFx: 120.0x real-time\n- Peak Memory: 512.4 MB\n- GPU Utilization: N/A");
  m.gpuUtilization = 37.5f;
  EXPECT_TRUE(m.summary().ends_with("37.5%"));
  m.gpuUtilization.reset();
  nlohmann::json json = m;
  EXPECT_FALSE(json.contains("gpuUtilization"));
  EXPECT_EQ(json.get<ASRPerformanceMetrics>(), m);
  json.erase("rtfx");
  EXPECT_THROW(json.get<ASRPerformanceMetrics>(), nlohmann::json::exception);
}

TEST(SystemInfoTest, SummaryFromHostFilesWithFallbacks) {
  const std::string fixtures = "tests/fixtures/host/";
  HostFiles x86{fixtures + "os-release", fixtures + "cpuinfo_x86", fixtures + "meminfo", fixtures + "status"};
  const std::string line = SystemInfo::summary(x86);
  EXPECT_TRUE(line.starts_with("Debian GNU/Linux 12 (bookworm) (kernel ")) << line;
  EXPECT_NE(line.find(", chip=Example(R) CPU @ 2.10GHz, cores="), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(", mem=16 GB, rosetta=false")) << line;
  HostFiles arm = x86;
  arm.cpuInfo = fixtures + "cpuinfo_arm";
  EXPECT_NE(SystemInfo::summary(arm).find("chip=Example Board Rev 2,"), std::string::npos);
  arm.cpuInfo = fixtures + "absent";
  EXPECT_NE(SystemInfo::summary(arm).find("chip=UnknownChip,"), std::string::npos);
  EXPECT_EQ(SystemInfo::currentResidentMemoryBytes(x86), 102400u * 1024);
  EXPECT_EQ(SystemInfo::peakResidentMemoryBytes(x86), 204800u * 1024);
  EXPECT_TRUE(SystemInfo::currentResidentMemoryBytes().has_value());

  auto log = std::make_shared<test::MemoryLog>();
  SystemInfoReporter reporter;
  reporter.logOnce(AppLogger(log, "DownloadUtils"), x86);
  reporter.logOnce(AppLogger(log, "DownloadUtils"), x86);
  EXPECT_EQ(log->count("Host environment: Debian"), 1u);
}

TEST(StringUtilsTest, EditDistanceByCharacter) {
  EXPECT_EQ(StringUtils::levenshteinDistance("flaw", "lawn"), 2);
  EXPECT_EQ(StringUtils::levenshteinDistance("", "abc"), 3);
  EXPECT_EQ(StringUtils::levenshteinDistance("\u00e9", "e\u0301"), 0);
  EXPECT_EQ(StringUtils::levenshteinDistance("\U0001F468\u200D\U0001F469\u200D\U0001F467x", "x"), 1);
  EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int>{1, 2, 3}, std::vector<int>{1, 3}), 1);
}

TEST(LanguageTest, CodesAndScripts) {
  EXPECT_EQ(LanguageInfo::allCases().size(), 28u);
  EXPECT_EQ(LanguageInfo::fromRawValue("sr"), Language::serbian);
  EXPECT_EQ(LanguageInfo::script(Language::serbian), Script::cyrillic);
  EXPECT_FALSE(LanguageInfo::fromRawValue("EN"));
  EXPECT_FALSE(LanguageInfo::fromRawValue("eng"));
  for (auto l : LanguageInfo::allCases()) EXPECT_EQ(LanguageInfo::fromRawValue(LanguageInfo::rawValue(l)), l);
}

TEST(TokenLanguageFilterTest, ScriptFitTable) {
  struct Case {
    const char* text;
    Script script;
    bool fits;
  } cases[] = {
      {"caf\u00e9", Script::latin, true},     {"cafe\u0301", Script::latin, true},  {"123,.", Script::latin, true},
      {"123,.", Script::cyrillic, true},      {"123,.", Script::greek, true},       {"abc", Script::greek, false},
      {"\u03b1\u03b2", Script::greek, true},  {"\u043f\u0440\u0438", Script::cyrillic, true},
      {"the", Script::cyrillic, false},       {"\u043f\u0440\u0438", Script::latin, false},
      {"a\tb", Script::latin, false},         {"\xc2\x85", Script::latin, false},  {"\xff", Script::latin, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenLanguageFilter::fits(c.text, c.script), c.fits) << c.text;
  EXPECT_FALSE(TokenLanguageFilter::hasNonLatinScalar(""));
}

TEST(TokenLanguageFilterTest, SelectsFittingCandidateWithProbability) {
  std::unordered_map<int, std::string> vocabulary = {
      {1, "\u2581the"}, {2, "\u2581\u043f\u0440\u0438"}, {3, "ing"}, {4, "\u2581"}, {5, "a"}, {6, "b"}};
  auto chosen = TokenLanguageFilter::selectTopKToken({1, 2, 3}, {5.0f, 3.0f, 4.0f}, vocabulary, Script::cyrillic);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->first, 2);
  EXPECT_NEAR(chosen->second, std::exp(-2.0) / (1 + std::exp(-2.0) + std::exp(-1.0)), 1e-4);
  EXPECT_EQ(TokenLanguageFilter::selectTopKToken({4}, {1.0f}, vocabulary, Script::latin)->first, 4);
  EXPECT_EQ(TokenLanguageFilter::selectTopKToken({5, 6}, {2.0f, 2.0f}, vocabulary, Script::latin)->first, 5);
  EXPECT_EQ(TokenLanguageFilter::selectTopKToken({1, 5}, {1.0f}, vocabulary, Script::latin)->first, 1);
  EXPECT_FALSE(TokenLanguageFilter::selectTopKToken({1, 3}, {1.0f, 2.0f}, vocabulary, Script::greek));
  EXPECT_FALSE(TokenLanguageFilter::selectTopKToken({9}, {1.0f}, vocabulary, Script::latin));
  EXPECT_EQ(TokenLanguageFilter::selectTopKToken({5}, {INFINITY}, vocabulary, Script::latin)->second, 0.0f);
}

}  // namespace
}  // namespace hearken
