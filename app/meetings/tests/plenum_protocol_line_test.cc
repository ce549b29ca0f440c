#include "quill/meetings/plenum_protocol_line.h"

#include <gtest/gtest.h>

#include "quill/meetings/plenum_line_buffer.h"

namespace quill {
namespace {

using Line = PlenumProtocolLine;
using nlohmann::json;

Line response(std::string id, bool success, std::optional<json> result) {
  return {PlenumIncoming{PlenumIncoming::Response{std::move(id), success, std::move(result)}}};
}
Line event(std::string type, std::string payload) {
  return {PlenumIncoming{PlenumIncoming::Event{std::move(type), std::move(payload)}}};
}
Line fault(std::string message) { return {Line::Fault{std::move(message)}}; }

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PlenumProtocolLine, DecodesResponsesEventsLogTextAndFaults) {
  const std::string longText(300, 'x');
  const std::string deepResult = R"({"type":"response","status":"success","commandId":"A","result":)" + nested(129) + "}";
  const std::string deepEvent = R"({"type":"event","event":"{\"type\":\"x\",\"payload\":{\"a\":)" + nested(127) + R"(}}"})";
  const std::string deepestEvent = R"({"type":"event","event":"{\"type\":\"x\",\"payload\":{\"a\":)" + nested(126) + R"(}}"})";
  const struct {
    const char* name;
    std::string line;
    Line expected;
  } cases[] = {
      {"log text", "Desktop SDK server started.", {Line::Log{"Desktop SDK server started."}}},
      {"prefix not at the start", " plenum_command|{}", {Line::Log{" plenum_command|{}"}}},
      {"success with a string",
       R"(plenum_command|{"type":"response","status":"success","commandId":"A","result":"w-1"})",
       response("A", true, json("w-1"))},
      {"success with null", R"(plenum_command|{"result":null,"commandId":"A","status":"success","type":"response"})",
       response("A", true, json(nullptr))},
      {"error without result", R"(plenum_command|{"type":"response","status":"error","commandId":"B"})",
       response("B", false, std::nullopt)},
      {"status not a string counts as failure", R"(plenum_command|{"type":"response","status":1,"commandId":"B"})",
       response("B", false, std::nullopt)},
      {"response without command id", R"(plenum_command|{"type":"response","status":"success"})", {Line::Ignored{}}},
      {"event, payload kept compact",
       R"(plenum_command|{"type":"event","event":"{\"type\":\"meeting-detected\",\"payload\":{ \"window\" : {\"id\":\"w\/1\"}}}"})",
       event("meeting-detected", R"({"window":{"id":"w/1"}})")},
      {"event without payload", R"(plenum_command|{"type":"event","event":"{\"type\":\"permissions-granted\"}"})",
       event("permissions-granted", "{}")},
      {"event with an array payload", R"(plenum_command|{"type":"event","event":"{\"type\":\"x\",\"payload\":[1]}"})",
       event("x", "[1]")},
      {"event with a text payload",
       R"(plenum_command|{"type":"event","event":"{\"type\":\"x\",\"payload\":\"p\"}"})",
       {Line::Ignored{}}},
      {"event text not JSON", R"(plenum_command|{"type":"event","event":"{nope"})",
       fault(R"(Unparseable event: {"type":"event","event":"{nope"})")},
      {"inner event without type", R"(plenum_command|{"type":"event","event":"{\"payload\":{}}"})",
       fault(R"(Unparseable event: {"type":"event","event":"{\"payload\":{}}"})")},
      {"not JSON", "plenum_command|" + longText, fault("Unparseable protocol line: " + std::string(200, 'x'))},
      {"no type", R"(plenum_command|{"status":"success"})",
       fault(R"(Unparseable protocol line: {"status":"success"})")},
      {"other record type", R"(plenum_command|{"type":"ping"})", {Line::Ignored{}}},
      // Nesting beyond 128 levels and NUL bytes are refused when parsed.
      {"response nested too deep", "plenum_command|" + deepResult,
       fault("Unparseable protocol line: " + deepResult.substr(0, 200))},
      {"event nested too deep", "plenum_command|" + deepEvent, fault("Unparseable event: " + deepEvent.substr(0, 200))},
      {"event nested as deep as allowed", "plenum_command|" + deepestEvent, event("x", R"({"a":)" + nested(126) + "}")},
      {"NUL after the record", std::string(R"(plenum_command|{"type":"response","status":"success","commandId":"A"})") +
                                   std::string(1, '\0') + "x",
       fault(std::string(R"(Unparseable protocol line: {"type":"response","status":"success","commandId":"A"})") +
             std::string(1, '\0') + "x")},
  };
  for (const auto& c : cases) EXPECT_EQ(Line::decode(c.line), c.expected) << c.name;
}

TEST(PlenumProtocolLine, QuotesAtMost200Characters) {
  // 300 two-byte characters: the quote keeps 200 of them, whole.
  std::string text;
  for (int i = 0; i < 300; ++i) text += "é";
  auto decoded = Line::decode("plenum_command|" + text);
  ASSERT_TRUE(std::holds_alternative<Line::Fault>(decoded.value));
  std::string expected = "Unparseable protocol line: ";
  for (int i = 0; i < 200; ++i) expected += "é";
  EXPECT_EQ(std::get<Line::Fault>(decoded.value).message, expected);
}

std::vector<std::string> texts(const std::vector<PlenumLineBuffer::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.tooLong ? "<too long>" : line.text);
  return out;
}

TEST(PlenumLineBuffer, SplitsReadsIntoWholeLines) {
  PlenumLineBuffer buffer;
  EXPECT_TRUE(buffer.append("plenum_command|{\"type\":").empty());
  EXPECT_EQ(texts(buffer.append("\"response\"}\nsecond\r\nthi")),
            (std::vector<std::string>{"plenum_command|{\"type\":\"response\"}", "second\r"}));
  EXPECT_EQ(buffer.pendingSize(), 3u);
  EXPECT_EQ(texts(buffer.append("rd\n\n")), (std::vector<std::string>{"third", ""}));
  // A line that is not UTF-8 is dropped; its neighbours are kept.
  EXPECT_EQ(texts(buffer.append("a\n\xC3\x28\nb\n")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(buffer.pendingSize(), 0u);
}

// Reads of an over-long line: reported once, as soon as it passes the bound,
// whether its end comes in the same read or later; nothing of it is kept.
TEST(PlenumLineBuffer, AnOverLongLineIsReportedOnceAndNotKept) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  } cases[] = {
      {"as long as allowed", {"12345678\n"}, {"12345678"}},
      {"ended in the same read", {"a\n123456789\nb\n"}, {"a", "<too long>", "b"}},
      {"unfinished, then ended", {"1234", "56789", "0123\nb\n"}, {"<too long>", "b"}},
      {"ended in a read of its own", {"123456789", "0", "\n", "b\n"}, {"<too long>", "b"}},
      {"two in a row", {"123456789", "\n123456789\nc"}, {"<too long>", "<too long>"}},
  };
  for (const auto& c : cases) {
    PlenumLineBuffer buffer(8);
    std::vector<std::string> lines;
    for (const auto& read : c.reads) {
      for (auto& line : texts(buffer.append(read))) lines.push_back(line);
      EXPECT_LE(buffer.pendingSize(), 8u) << c.name;
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(PlenumLineBuffer, Utf8Validation) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},
      {"é€😀", true},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xFF", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(PlenumLineBuffer::isValidUtf8(text), valid) << text;
}

}  // namespace
}  // namespace quill
