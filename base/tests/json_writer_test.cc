#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace base {
namespace {

using namespace std::string_literals;

TEST(JsonWriterTest, WritesMembersInTheOrderGiven) {
  JsonWriter writer;
  writer.beginObject()
      .member("type", "header")
      .member("schema_version", 4u)
      .member("created_unix_ms", std::uint64_t{1767225600000})
      .member("offset", -3)
      .member("ratio", 0.25)
      .member("change_only", true)
      .key("hostname")
      .null()
      .key("granularity_ms")
      .beginObject()
      .member("ax_tree_ms", 1000)
      .member("mic_ms", 1000)
      .endObject()
      .key("list")
      .beginArray()
      .value(1)
      .value("two")
      .beginArray()
      .endArray()
      .beginObject()
      .endObject()
      .endArray()
      .endObject();
  EXPECT_TRUE(writer.complete());
  EXPECT_EQ(writer.str(),
            R"({"type":"header","schema_version":4,"created_unix_ms":1767225600000,"offset":-3,"ratio":0.25,)"
            R"("change_only":true,"hostname":null,"granularity_ms":{"ax_tree_ms":1000,"mic_ms":1000},)"
            R"("list":[1,"two",[],{}]})");
  auto text = writer.take();
  EXPECT_TRUE(writer.str().empty());
  writer.beginArray().endArray();  // usable again after take()
  EXPECT_EQ(writer.str(), "[]");
}

TEST(JsonWriterTest, EscapesStrings) {
  std::string out;
  JsonWriter::appendQuoted(out, "q\" b\\ / \b\f\n\r\t \x01\x1f\x7f é 😀 \xff end\0!"s);
  EXPECT_EQ(out, "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é 😀 \xEF\xBF\xBD end\\u0000!\"");

  JsonWriter slashes(JsonWriter::Options{.escapeSlashes = true});
  slashes.beginObject().member("path/key", "a/b").endObject();
  EXPECT_EQ(slashes.str(), R"({"path\/key":"a\/b"})");

  // Overlong forms, surrogates and truncated sequences are not valid UTF-8.
  out.clear();
  JsonWriter::appendQuoted(out, "\xC0\xAF|\xED\xA0\x80|\xE2\x82");
  EXPECT_EQ(out, "\"\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonWriterTest, FormatsDoublesInShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1512.0, "1512.0"},
      {0.25, "0.25"},
      {0.0003, "0.0003"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-1.25e20, "-1.25e+20"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonWriter::formatDouble(c.value), c.text);
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(JsonWriter::formatDouble(c.value).c_str(), nullptr), c.value);
    }
  }
}

TEST(JsonWriterTest, WritesNlohmannValuesByTheSameRules) {
  auto value = nlohmann::json::parse(R"({"b":[1,-2,18446744073709551615,0.5,1e300],"a":"x/y","c":{"z":null,"y":false}})");
  JsonWriter writer;
  writer.beginArray().value(value).value(std::nan("")).endArray();
  EXPECT_EQ(writer.str(), R"([{"a":"x/y","b":[1,-2,18446744073709551615,0.5,1e+300],"c":{"y":false,"z":null}},null])");
}

TEST(JsonWriterTest, MisuseThrows) {
  EXPECT_THROW(JsonWriter().beginObject().value(1), std::logic_error);
  EXPECT_THROW(JsonWriter().beginArray().key("k"), std::logic_error);
  EXPECT_THROW(JsonWriter().beginObject().key("k").endObject(), std::logic_error);
  EXPECT_THROW(JsonWriter().beginObject().endArray(), std::logic_error);
  EXPECT_THROW(JsonWriter().value(1).value(2), std::logic_error);
  JsonWriter open;
  open.beginObject();
  EXPECT_FALSE(open.complete());
}

}  // namespace
}  // namespace base
