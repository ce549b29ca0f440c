#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Texts are read by a quicker road where it can; whatever road a text takes,
// the value (or the refusal) is the general parser's.
TEST(JsonTest, ParseAgreesWithTheGeneralParser) {
  using namespace std::string_literals;
  const std::string texts[] = {
      R"({"commandId":"7","command":"log","params":{"log":"text","level":"debug"},"writeSequence":3})",
      " \t\r\n{ \"a\" : [ 1 , -2 , 3.5 , -0 , 1e3 , 2E-2 , 18446744073709551615 , 18446744073709551616 ,"
      " -9223372036854775809 , true , false , null , { } , [ ] ] } \n",
      R"({"dup":1,"dup":2})",
      R"(["esc \" \\ \/ \b \f \n \r \t end"])",
      R"(["\u00e9\ud83d\ude00"])", R"(["\ud800"])",
      "[\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7F\"]",
      std::string(R"({"log":")") + std::string(100'000, 'x') + R"(\n)" + std::string(9, 'y') + R"("})",
      "\xEF\xBB\xBF{\"bom\":1}",
      // Refused: the quicker road must not take any of these.
      "[\"\xC0\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xE2\x82\"]",
      "[\"tab\tin\"]", "[\"\\x\"]", "[\"\\", "[\"open", "[01]", "[1.]", "[-]", "[+1]", "[1e]", "[.5]",
      "{\"a\" 1}", "{\"a\":1,}", "[1,]", "[1 2]", "{1:2}", "tru", "nul", "[true false]", "{} {}", "",
      "[\"a\"]x", "{\"a\":\"\0\"}"s,
  };
  for (const auto& text : texts) {
    const auto expected = nlohmann::json::parse(text, nullptr, false);
    const auto parsed = json::parse(text);
    const auto bounded = json::parseBounded(text);
    if (expected.is_discarded()) {
      EXPECT_FALSE(parsed.ok()) << text.substr(0, 60);
      EXPECT_FALSE(bounded.ok()) << text.substr(0, 60);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << text.substr(0, 60) << ": " << parsed.error().message;
    ASSERT_TRUE(bounded.ok()) << text.substr(0, 60) << ": " << bounded.error().message;
    EXPECT_EQ(*parsed, expected) << text.substr(0, 60);
    EXPECT_EQ(*bounded, expected) << text.substr(0, 60);
    // Types too: -0, large and negative integers keep the general parser's kinds.
    EXPECT_EQ(parsed->dump(), expected.dump()) << text.substr(0, 60);
  }
}

// A kept member's text is exactly what serialize() writes for its value, and
// it is kept whenever the text already has that form.
TEST(JsonTest, AMemberIsKeptAsItsTextOnlyInTheSerializedForm) {
  struct Case {
    std::string text;
    bool kept;
  };
  const std::string longText(100'000, 'x');
  const Case cases[] = {
      {R"({"command":"log","params":{"level":"debug","log":"x"}})", true},
      {R"({"params": {"a":[1,-2,0,1.5,1.0,true,false,null,{},[]],"b":"esc \" \\ \b \f \n \r \t caf\u00e9"}})",
       false},  // "\u" goes to the general parser
      {"{\"params\": {\"a\":[1,-2,0,1.5,1.0,true,false,null,{},[]],\"b\":\"esc \\\" \\\\ \\b \\f \\n \\r "
       "\\t caf\xC3\xA9\"}}",
       true},
      {R"({"params":{"log":")" + longText + R"("}})", true},
      {R"({"params":"text"})", true},
      {R"({"x":{"params":{"z":1}},"params":{"y":2}})", true},
      {R"({"params":{"a":1},"params":{"b":2}})", true},  // the last one holds
      {R"({"params":{"log":"x","level":"debug"}})", false},
      {R"({"params":{"a":1, "b":2}})", false},
      {R"({"params":{"a":1,"a":2}})", false},
      {R"({"params":{"a":"a\/b"}})", false},
      {R"({"params":{"a":1e3}})", false},
      {R"({"params":{"a":-0}})", false},
      {R"({"params":{"a":1.50}})", false},
      {R"({"x":{"params":{"z":1}}})", false},
      {R"(["params"])", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> kept;
    const auto parsed = json::parseBoundedKeepingMember(c.text, "params", kept);
    ASSERT_TRUE(parsed.ok()) << c.text.substr(0, 60);
    EXPECT_EQ(*parsed, nlohmann::json::parse(c.text)) << c.text.substr(0, 60);
    EXPECT_EQ(kept.has_value(), c.kept) << c.text.substr(0, 60);
    if (kept) {
      EXPECT_EQ(*kept, json::serialize((*parsed)["params"])) << c.text.substr(0, 60);
    }
  }
}

TEST(JsonTest, SerializeWritesTheGeneralCompactForm) {
  const nlohmann::json values[] = {
      {{"b", {1, -2, 3.25, 1e300, 18446744073709551615u, true, false, nullptr}}, {"a", nlohmann::json::object()}},
      {{"quote\"key", "esc \" \\ / \b \f \n \r \t \x01 \x1f \x7f end"}},
      "caf\xC3\xA9 \xF0\x9F\x98\x80",
      std::string(100'000, 'x') + "\n" + std::string(17, 'y'),
      // Ill-formed UTF-8 anywhere, also cut short at the end.
      "a\xff" "b\xE2\x28\xA1 \xF0\x9F\x98",
      nlohmann::json::array({std::string("\xC0\xAF"), nlohmann::json::array()}),
      std::nan(""),
  };
  for (const auto& value : values) {
    EXPECT_EQ(json::serialize(value), value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace base
