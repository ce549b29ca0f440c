#include "base/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace base {
namespace {

TEST(JsonTest, ParseReportsErrorsInsteadOfThrowing) {
  EXPECT_TRUE(json::parse(" [] ").ok());
  for (const char* bad : {"", "{", "{\"a\":1} x", "<html>", "\"\xff\""}) {
    auto parsed = json::parse(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error().code, "json.parse");
    EXPECT_FALSE(parsed.error().message.empty());
  }
  auto notObject = json::parseObject("[1]");
  ASSERT_FALSE(notObject.ok());
  EXPECT_EQ(notObject.error().code, "json.type");
  EXPECT_TRUE(json::parseObject("{\"a\":1}").ok());
}

TEST(JsonTest, TypedReadsYieldNothingForMissingOrWrongTypes) {
  auto doc = json::parse(R"({"s":"text","i":-7,"u":18446744073709551615,"f":2.5,"w":3.0,"b":true,
                             "n":null,"o":{"k":1},"a":[1]})")
                 .value();
  EXPECT_EQ(json::getString(doc, "s"), "text");
  EXPECT_EQ(json::getString(doc, "i"), std::nullopt);
  EXPECT_EQ(json::getString(doc, "missing"), std::nullopt);

  EXPECT_EQ(json::getInt(doc, "i"), -7);
  EXPECT_EQ(json::getInt(doc, "w"), 3);
  EXPECT_EQ(json::getInt(doc, "f"), std::nullopt);
  EXPECT_EQ(json::getInt(doc, "u"), std::nullopt);  // does not fit
  EXPECT_EQ(json::getInt(doc, "s"), std::nullopt);
  EXPECT_EQ(json::getInt(doc, "b"), std::nullopt);
  EXPECT_EQ(json::getUInt(doc, "u"), 18446744073709551615u);
  EXPECT_EQ(json::getUInt(doc, "i"), std::nullopt);

  EXPECT_EQ(json::getDouble(doc, "f"), 2.5);
  EXPECT_EQ(json::getDouble(doc, "i"), -7.0);
  EXPECT_EQ(json::getDouble(doc, "s"), std::nullopt);
  EXPECT_EQ(json::getBool(doc, "b"), true);
  EXPECT_EQ(json::getBool(doc, "i"), std::nullopt);

  ASSERT_NE(json::getObject(doc, "o"), nullptr);
  EXPECT_EQ(json::getInt(*json::getObject(doc, "o"), "k"), 1);
  EXPECT_EQ(json::getObject(doc, "a"), nullptr);
  ASSERT_NE(json::getArray(doc, "a"), nullptr);
  EXPECT_NE(json::getMember(doc, "n"), nullptr);
  EXPECT_EQ(json::getString(doc, "n"), std::nullopt);

  // Reads on a value that is not an object find nothing.
  auto array = json::parse("[1,2]").value();
  EXPECT_EQ(json::getInt(array, "0"), std::nullopt);
  EXPECT_EQ(json::getMember(array, "0"), nullptr);
}

TEST(JsonTest, SerializeReplacesInvalidUtf8) {
  nlohmann::json value = {{"k", std::string("a\xff")}};
  EXPECT_EQ(json::serialize(value), "{\"k\":\"a\xEF\xBF\xBD\"}");
}

std::string nested(std::size_t depth, std::string_view inside = "1") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

TEST(JsonTest, ParseBoundedRefusesDeepNestingAndNulBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* code;  // nullptr: parsed
  };
  const Case cases[] = {
      {nested(json::kMaxNestingDepth), nullptr},
      {nested(json::kMaxNestingDepth + 1), "json.depth"},
      {"{\"a\":" + nested(json::kMaxNestingDepth - 1) + "}", nullptr},
      {"{\"a\":" + nested(json::kMaxNestingDepth) + "}", "json.depth"},
      // Brackets inside strings, escaped quotes included, are text.
      {"[\"" + std::string(1000, '[') + "\\\"{{{\"]", nullptr},
      {"[\"\\\\\"," + nested(json::kMaxNestingDepth), "json.depth"},
      // A text cut short or left open is the parser's to refuse.
      {std::string(1'000'000, '['), "json.depth"},
      {nested(3) + "]]]]" + nested(3), "json.parse"},
      {"{\"commandId\":\"n2\"}\0garbage"s, "json.parse"},
      {"{\"a\":\"x\0y\"}"s, "json.parse"},
      {"\0"s, "json.parse"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parseBounded(c.text);
    const std::string shown = c.text.substr(0, 40);
    if (!c.code) {
      EXPECT_TRUE(parsed.ok()) << shown << ": " << parsed.error().message;
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << shown;
    EXPECT_EQ(parsed.error().code, c.code) << shown;
    EXPECT_NE(parsed.error().message.find("parse error"), std::string::npos) << parsed.error().message;
  }
  EXPECT_TRUE(json::parseBounded(nested(4), 4).ok());
  EXPECT_FALSE(json::parseBounded(nested(5), 4).ok());
  EXPECT_EQ(json::parseObjectBounded("[1]").error().code, "json.type");
  EXPECT_EQ(json::parseObjectBounded("{\"a\":" + nested(200) + "}").error().code, "json.depth");
  EXPECT_TRUE(json::parseObjectBounded(" {\"a\":[{}]} ").ok());
}

// The parser quotes the bytes where it stopped; its message must stay text.
TEST(JsonTest, ParseBoundedErrorsAreValidUtf8) {
  for (const char* bad : {"\"\xff\"", "{\"a\xc3\":1}", "\xfe{", "[\"ok\", \xed\xa0\x80]", "{\"a\":\"\xf0\x9f\"}"}) {
    auto parsed = json::parseBounded(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_TRUE(text::isValidUtf8(parsed.error().message)) << parsed.error().message;
    EXPECT_NE(parsed.error().message.find("parse error"), std::string::npos);
  }
}

}  // namespace
}  // namespace base
