#include "quill/meetings/plenum_protocol_line.h"

#include "base/json.h"
#include "base/text.h"

namespace quill {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kQuotedCharacters = 200;

// The first 200 characters (grapheme clusters) of a quoted text.
std::string quoted(std::string_view text) {
  auto end = base::text::convertOffset(text, kQuotedCharacters, base::text::TextUnit::grapheme,
                                       base::text::TextUnit::utf8Byte);
  return std::string(end ? text.substr(0, *end) : text);
}

PlenumProtocolLine decodeResponse(const Json& record) {
  auto commandId = base::json::getString(record, "commandId");
  if (!commandId) return {PlenumProtocolLine::Ignored{}};
  PlenumIncoming::Response response;
  response.commandId = std::move(*commandId);
  response.success = base::json::getString(record, "status") == "success";
  if (const Json* result = base::json::getMember(record, "result")) response.result = *result;
  return {PlenumIncoming{std::move(response)}};
}

PlenumProtocolLine decodeEvent(const Json& record, std::string_view rest) {
  const PlenumProtocolLine unparseable{PlenumProtocolLine::Fault{"Unparseable event: " + quoted(rest)}};
  auto text = base::json::getString(record, "event");
  if (!text) return unparseable;
  auto inner = base::json::parseObjectBounded(*text);
  if (!inner) return unparseable;
  auto type = base::json::getString(inner.value(), "type");
  if (!type) return unparseable;

  const Json* payload = base::json::getMember(inner.value(), "payload");
  const Json empty = Json::object();
  if (!payload) payload = &empty;
  if (!payload->is_object() && !payload->is_array()) return {PlenumProtocolLine::Ignored{}};
  return {PlenumIncoming{PlenumIncoming::Event{std::move(*type), base::json::serialize(*payload)}}};
}

}  // namespace

PlenumProtocolLine PlenumProtocolLine::decode(std::string_view line) {
  if (!line.starts_with(kPlenumLinePrefix)) return {Log{std::string(line)}};
  const std::string_view rest = line.substr(kPlenumLinePrefix.size());

  // Bounded: what the decoded line holds is copied and written again
  // recursively, on a reader thread with a small stack.
  auto record = base::json::parseObjectBounded(rest);
  std::optional<std::string> type;
  if (record) type = base::json::getString(record.value(), "type");
  if (!type) return {Fault{"Unparseable protocol line: " + quoted(rest)}};

  if (*type == "response") return decodeResponse(record.value());
  if (*type == "event") return decodeEvent(record.value(), rest);
  return {Ignored{}};
}

}  // namespace quill
