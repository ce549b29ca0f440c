#include "platform/setting_value_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

TEST(SettingValueJson, EveryTypeSurvivesTextRoundTrip) {
  const SettingValue values[] = {
      true,         false,
      std::int64_t{0}, std::int64_t{-7},
      std::int64_t{9007199254740993},  // beyond a double's precision
      2.0,          -0.25,
      std::string("text with \"quotes\" and ünïcode"),
      std::string(""),
      Bytes{},      Bytes{0x00},
      Bytes{0xff, 0x00}, Bytes{0x01, 0x02, 0x03},
      Bytes{'a', 'b', 'c', 'd', 0x80},
  };
  for (const auto& value : values) {
    std::string text = settingValueToJson(value).dump();
    auto back = settingValueFromJson(nlohmann::json::parse(text));
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, value) << text;
  }
}

TEST(SettingValueJson, OtherFormsAreNotValues) {
  const char* texts[] = {
      "null",
      "[1, 2]",
      "{\"x\": 1}",
      "{\"$data\": 5}",
      "{\"$data\": \"abc\"}",        // not a multiple of four
      "{\"$data\": \"ab!d\"}",       // not base64
      "{\"$data\": \"QQ==\", \"y\": 1}",
      "18446744073709551615",      // beyond 64-bit signed
  };
  for (const char* text : texts) {
    EXPECT_EQ(settingValueFromJson(nlohmann::json::parse(text)), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace platform
