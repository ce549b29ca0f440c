#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plenum/utils/array_append.h"
#include "plenum/utils/atomic_counter.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "plenum/utils/format.h"
#include "plenum/utils/parent_process.h"
#include "plenum/utils/json_object.h"
#include "plenum/utils/recording_feature_flags.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

using nlohmann::json;

TEST(RecordingFeatureFlags, ReadsTextOrArrayAndIgnoresOtherShapes) {
  struct Case {
    json config;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {{{"feature_flags", " a , b,, a ,\n"}}, {"a", "b"}},
      {{{"feature_flags", {"  a ", "", "b"}}}, {"a", "b"}},
      {{{"feature_flags", 5}}, {}},
      {{{"feature_flags", {"a", 1}}}, {}},
      {json::object(), {}},
      {json::array(), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordingFeatureFlags(c.config).flags, c.expected) << c.config.dump();
  }
}

TEST(TestHooks, SpeedFactorAcceptsOnlyWholeFinitePositiveNumbers) {
  EXPECT_EQ(parseTestSpeedModifier("0.1"), 0.1);
  EXPECT_EQ(parseTestSpeedModifier("2e1"), 20.0);
  for (const char* bad : {"", " 0.1", "0.1x", "abc", "0", "-1", "nan", "inf", "1e999"}) {
    EXPECT_EQ(parseTestSpeedModifier(bad), std::nullopt) << bad;
  }
}

TEST(TestHooks, ScalingTruncatesAndSaturates) {
  EXPECT_DOUBLE_EQ(scaleBy(0.1, 60.0), 6.0);
  EXPECT_EQ(scaleBy(0.1, std::uint32_t{1000000}), 100000u);
  EXPECT_EQ(scaleBy(0.5, std::int64_t{-3}), -1);
  EXPECT_EQ(scaleBy(std::nullopt, std::uint64_t{7}), 7u);
  EXPECT_EQ(scaleBy(1e30, std::uint32_t{2}), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(scaleBy(1e30, std::int64_t{-2}), std::numeric_limits<std::int64_t>::lowest());
}

// TEST_MODE is a common name in users' environments: alone it switches
// nothing, nor does a speed factor without the development switch.
TEST(TestHooks, TestModeNeedsTheDevelopmentSwitch) {
  const struct {
    std::set<std::string> variables;
    bool testMode;
  } cases[] = {
      {{}, false},
      {{"TEST_MODE"}, false},
      {{"PLENUM_DESKTOP_SDK_DEV"}, false},
      {{"TEST_MODE", "PLENUM_DESKTOP_SDK_DEV"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTestModeEnvironment([&](const char* name) { return c.variables.count(name) > 0; }), c.testMode)
        << c.variables.size();
  }
  // This test program runs without the switch (ctest sets neither).
  if (!std::getenv("PLENUM_DESKTOP_SDK_DEV") && !std::getenv("TEST_MODE")) {
    setenv("TEST_MODE", "1", 1);
    EXPECT_FALSE(testModeNow());
    unsetenv("TEST_MODE");
    EXPECT_EQ(testSpeedModifier(), std::nullopt);
  }
}

TEST(TestHooks, BundleRemapNeedsTestModeTheDevelopmentSwitchAndBothVariablesAndRefusesPaths) {
  unsetenv("TEST_TARGET_BUNDLE_ID");
  setenv("TEST_TARGET_BUNDLE_ID_REMAP", "com.example.fake", 1);
  EXPECT_EQ(remapBundleIdForTest("us.zoom.xos"), "us.zoom.xos");

  setenv("TEST_TARGET_BUNDLE_ID", "us.zoom.xos", 1);
  const char* mode = std::getenv("TEST_MODE");
  const std::string savedMode = mode ? mode : "";
  unsetenv("TEST_MODE");
  unsetenv("PLENUM_DESKTOP_SDK_DEV");
  EXPECT_EQ(remapBundleIdForTest("us.zoom.xos"), "us.zoom.xos");
  setenv("TEST_MODE", "1", 1);
  EXPECT_EQ(remapBundleIdForTest("us.zoom.xos"), "us.zoom.xos");
  setenv("PLENUM_DESKTOP_SDK_DEV", "1", 1);
  EXPECT_EQ(remapBundleIdForTest("us.zoom.xos"), "com.example.fake");
  EXPECT_EQ(remapBundleIdForTest("com.other"), "com.other");

  for (const char* unsafe : {"../etc", "a/b", "..", "x..y"}) {
    setenv("TEST_TARGET_BUNDLE_ID_REMAP", unsafe, 1);
    EXPECT_EQ(remapBundleIdForTest("us.zoom.xos"), "us.zoom.xos") << unsafe;
  }
  unsetenv("TEST_TARGET_BUNDLE_ID");
  unsetenv("TEST_TARGET_BUNDLE_ID_REMAP");
  unsetenv("PLENUM_DESKTOP_SDK_DEV");
  if (mode) {
    setenv("TEST_MODE", savedMode.c_str(), 1);
  } else {
    unsetenv("TEST_MODE");
  }
}

TEST(Format, BytesAndRects) {
  EXPECT_EQ(formatBytes(std::int64_t{-5}), "0 B");
  EXPECT_EQ(formatBytes(std::int64_t{512}), "512 B");
  EXPECT_EQ(formatBytes(std::int64_t{1023}), "1023 B");
  EXPECT_EQ(formatBytes(std::int64_t{1024}), "1.00 KB");
  EXPECT_EQ(formatBytes(std::int64_t{1536}), "1.50 KB");
  EXPECT_EQ(formatBytes(std::int64_t{1048576}), "1.00 MB");
  EXPECT_EQ(formatBytes(std::int64_t{1} << 40), "1.00 TB");
  EXPECT_EQ(formatBytes(std::int64_t{1} << 52), "4096.00 TB");
  EXPECT_EQ(formatBytes(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615 B");
  EXPECT_EQ(formatCGRect({10, 20, 300, 200.5}), "CGRect(x: 10.0, y: 20.0, width: 300.0, height: 200.5)");
  EXPECT_EQ(formatDouble(0.1), "0.1");
}

TEST(JsonObject, ParsesOnlyObjectsAndChecksSerializability) {
  EXPECT_EQ(parseJSONObject("[1]"), std::nullopt);
  EXPECT_EQ(parseJSONObject("3"), std::nullopt);
  EXPECT_EQ(parseJSONObject("not json"), std::nullopt);
  EXPECT_EQ(parseJSONObject("{}"), json::object());
  // Text from other processes: nesting past the bound and NUL bytes are refused.
  EXPECT_EQ(parseJSONObject("{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}"), std::nullopt);
  EXPECT_EQ(parseJSONObject(std::string("{}\0{", 4)), std::nullopt);

  json null = nullptr;
  json zero = 0;
  json empty = "";
  EXPECT_FALSE(isNonNull(nullptr));
  EXPECT_FALSE(isNonNull(&null));
  EXPECT_TRUE(isNonNull(&zero));
  EXPECT_TRUE(isNonNull(&empty));

  EXPECT_TRUE(isSerializable({{"a", {1, "b", nullptr}}}));
  EXPECT_FALSE(isSerializable({{"a", {1.0, std::nan("")}}}));
  EXPECT_FALSE(isSerializable({{"a", std::string("\xff")}}));
  EXPECT_EQ(prettyFormat({{"a", std::numeric_limits<double>::infinity()}}), std::nullopt);
  EXPECT_EQ(prettyFormat({{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(ArrayAppend, AppendsOnlyMissingElements) {
  std::vector<std::string> ids = {"a", "b"};
  EXPECT_TRUE(appendMissing(ids, {"b", "c", "b"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  std::vector<std::string> single = {"a"};
  EXPECT_FALSE(appendMissing(single, {"a"}));
  EXPECT_FALSE(appendMissing(single, {}));
}

TEST(AtomicCounter, ConcurrentIncrementsAllCount) {
  AtomicCounter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) counter.increment();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.value(), 1000);
  counter.decrement();
  EXPECT_EQ(counter.value(), 999);
}

TEST(ParentProcessName, NamesTheApplicationThatStartedUs) {
  auto sim = platform::sim::create();
  EXPECT_EQ(parentProcessName(*sim.platform.workspace), std::nullopt);
  sim.desktop->launch({static_cast<int>(getppid()), "org.example.Host", "Host App"});
  EXPECT_EQ(parentProcessName(*sim.platform.workspace), "Host App");
}

TEST(ColorDistance, IsEuclidean) {
  EXPECT_DOUBLE_EQ(colorDistance(0, 0, 0, 3, 4, 0), 5.0);
}

}  // namespace
}  // namespace plenum
