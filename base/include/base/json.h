#pragma once
// JSON helpers on nlohmann::json that never throw: parsing into a Result, and
// typed reads of object members where a missing member or a value of another
// type yields nullopt (or nullptr). Only the forward declarations of
// nlohmann::json are included here; include <nlohmann/json.hpp> where values
// are built or inspected.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace base::json {

using Json = nlohmann::json;

// Parses a whole JSON text (white space around it allowed). Failure code
// "json.parse" with the parser's message.
Result<Json> parse(std::string_view text);
// As parse(), but the value must be an object (code "json.type" otherwise).
Result<Json> parseObject(std::string_view text);

// Arrays and objects nested deeper than this are refused by parseBounded():
// far beyond any document the product exchanges, and shallow enough that
// code walking a parsed value recursively stays well inside a thread's stack
// (the meeting client reads on 512 KiB stacks).
inline constexpr std::size_t kMaxNestingDepth = 128;

// As parse() and parseObject(), for text from another process: also refuses
// a text whose arrays and objects nest deeper than `maxDepth` (code
// "json.depth"), and one holding a NUL byte anywhere (code "json.parse"; the
// parser alone would take it for the end of the text and accept what came
// before). The check runs before anything is built, so a refused text costs
// no memory. Every error message is valid UTF-8, whatever bytes the text
// held, so it can be passed on in JSON.
Result<Json> parseBounded(std::string_view text, std::size_t maxDepth = kMaxNestingDepth);
Result<Json> parseObjectBounded(std::string_view text, std::size_t maxDepth = kMaxNestingDepth);

// As parseBounded(), and where the text is an object with the member
// `member`, `memberText` is that member's value as it stands in `text` (a
// view into it), provided the value is written there exactly as serialize()
// writes it; otherwise nullopt. A caller that logs or forwards the member
// then copies its text instead of writing the value again.
Result<Json> parseBoundedKeepingMember(std::string_view text, std::string_view member,
                                       std::optional<std::string_view>& memberText,
                                       std::size_t maxDepth = kMaxNestingDepth);

// Member reads; `object` may be any value (non-objects have no members).
// getInt accepts integers and floating-point numbers with an integral value
// that fits; getDouble accepts any number; getString only strings.
std::optional<std::string> getString(const Json& object, std::string_view key);
std::optional<std::int64_t> getInt(const Json& object, std::string_view key);
std::optional<std::uint64_t> getUInt(const Json& object, std::string_view key);
std::optional<double> getDouble(const Json& object, std::string_view key);
std::optional<bool> getBool(const Json& object, std::string_view key);
// The member if it is an object / array, else nullptr. The pointer is valid
// as long as `object` is unchanged.
const Json* getObject(const Json& object, std::string_view key);
const Json* getArray(const Json& object, std::string_view key);
// The member of any type, else nullptr. A JSON null counts as present.
const Json* getMember(const Json& object, std::string_view key);

// Compact text of a value. Invalid UTF-8 in strings is replaced by U+FFFD
// instead of throwing.
std::string serialize(const Json& value);
// serialize(value) appended to `out`.
void appendSerialized(std::string& out, const Json& value);

}  // namespace base::json
