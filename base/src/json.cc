#include "base/json.h"

#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/text.h"

namespace base::json {
namespace {

// The parser quotes the bytes it stopped at; ill-formed UTF-8 among them
// becomes U+FFFD, as serialize() writes it, so that the message is text.
std::string validUtf8(const std::string& text) { return Json::parse(serialize(Json(text))).get<std::string>(); }

// What a plain parse would let through: a NUL byte, or nesting deeper than
// `maxDepth`. Strings are skipped with their escapes. The text need not be
// valid JSON: the parser stops at its first fault, and up to there this scan
// and the parser agree on where strings begin and end, so the parser never
// nests deeper than the scan has seen.
std::optional<Error> structuralFault(std::string_view text, std::size_t maxDepth) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return Error{"json.parse", "parse error at byte " + std::to_string(nul + 1) + ": NUL byte in JSON text"};
  }
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        return Error{"json.depth", "parse error at byte " + std::to_string(i + 1) + ": JSON nested deeper than " +
                                       std::to_string(maxDepth) + " levels"};
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}


// Eight bytes at a time: true when one of them needs a closer look inside a
// JSON string (below U+0020, '"', '\\' or a byte of a multi-byte sequence).
inline bool wordNeedsLook(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto hasZero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below20 = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return (word & kHighs) != 0 || below20 || hasZero(word ^ (kOnes * '"')) || hasZero(word ^ (kOnes * '\\'));
}

// The length of the leading run of `text` that is printable ASCII other than
// '"' and '\\': bytes that stand for themselves inside a JSON string.
std::size_t plainRun(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; as signed bytes, those below U+0020 and those
  // from 0x80 up are all less than ' '.
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(' ');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                         _mm_cmplt_epi8(bytes, space));
    if (const int mask = _mm_movemask_epi8(special)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (wordNeedsLook(word)) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return i;
}

// Parses the usual text from another process without the general parser's
// cost per character: strings are scanned in words and copied once, straight
// from the text. It gives nothing for any text it does not accept, and for
// what it leaves to the general parser (a BOM, "\u" escapes, numbers are
// parsed by it token by token), so acceptance, values and error messages stay
// the general parser's: the caller falls back to it.
//
// Asked to keep a member of the top-level object, it also tells whether that
// member's text is already serialize()'s form of its value: it counts every
// spot where a text departs from that form (white space, members out of
// order or repeated, an escaped "/", a number written otherwise), and the
// member's text qualifies when the count did not move while it was read.
class FastParser {
 public:
  FastParser(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}
  FastParser(std::string_view text, std::size_t maxDepth, std::string_view keptMember,
             std::optional<std::string_view>& keptText)
      : text_(text), maxDepth_(maxDepth), keptMember_(keptMember), keptText_(&keptText) {}

  std::optional<Json> parse() {
    Json root;
    if (!value(root, 0)) return std::nullopt;
    skipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    return root;
  }

 private:
  void skipSpace() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
    if (pos_ != start) ++departures_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // `depth`: arrays and objects around the value.
  bool value(Json& out, std::size_t depth) {
    skipSpace();
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"':
        out = Json::string_t();
        return string(out.get_ref<Json::string_t&>());
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(Json& out, std::size_t depth) {
    if (depth > maxDepth_) return false;
    ++pos_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
    const std::string* previousKey = nullptr;
    while (true) {
      skipSpace();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !string(key)) return false;
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return false;
      ++pos_;
      skipSpace();
      const std::size_t valueStart = pos_, departuresBefore = departures_;
      Json member;
      if (!value(member, depth)) return false;
      if (keptText_ && depth == 1 && key == keptMember_) {
        *keptText_ = departures_ == departuresBefore ? std::optional(text_.substr(valueStart, pos_ - valueStart))
                                                     : std::nullopt;
      }
      // The last of equal names holds, as in the general parser.
      auto [it, inserted] = members.insert_or_assign(std::move(key), std::move(member));
      if (previousKey && !(*previousKey < it->first)) ++departures_;  // written in the map's order, once each
      previousKey = &it->first;
      skipSpace();
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_++];
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  bool array(Json& out, std::size_t depth) {
    if (depth > maxDepth_) return false;
    ++pos_;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
    while (true) {
      elements.emplace_back();
      if (!value(elements.back(), depth)) return false;
      skipSpace();
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  // At the opening quote.
  bool string(std::string& out) {
    ++pos_;
    while (true) {
      const std::size_t run = plainRun(text_.substr(pos_));
      out.append(text_.data() + pos_, run);
      pos_ += run;
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') return ++pos_, true;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t length = text::utf8SequenceLength(text_, pos_);
        if (length == 0) return false;
        out.append(text_.data() + pos_, length);
        pos_ += length;
        continue;
      }
      // A backslash.
      if (pos_ + 1 >= text_.size()) return false;
      switch (text_[pos_ + 1]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; ++departures_; break;  // written plain
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return false;  // "\u" and faults: the general parser's
      }
      pos_ += 2;
    }
  }

  bool number(Json& out) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
      ++pos_;
    }
    if (pos_ == start) return false;
    // The token on its own: the general parser gives it the value (and type)
    // it would have inside the whole text.
    try {
      const std::string_view token = text_.substr(start, pos_ - start);
      out = Json::parse(token.begin(), token.end());
      if (keptText_ && out.is_number() && out.dump() != token) ++departures_;
    } catch (const Json::exception&) {
      return false;
    }
    return out.is_number();
  }

  std::string_view text_;
  std::size_t maxDepth_;
  std::size_t pos_ = 0;
  std::string_view keptMember_;
  std::optional<std::string_view>* keptText_ = nullptr;
  std::size_t departures_ = 0;  // spots where the text is not serialize()'s form
};


// nlohmann's compact form (ensure_ascii off, invalid UTF-8 replaced), with
// the usual strings copied in runs instead of character by character.
void appendString(std::string& out, const std::string& text) {
  const std::size_t start = out.size();
  out += '"';
  std::string_view rest = text;
  while (true) {
    const std::size_t run = plainRun(rest);
    out.append(rest.data(), run);
    rest.remove_prefix(run);
    if (rest.empty()) break;
    const auto c = static_cast<unsigned char>(rest.front());
    if (c >= 0x80) {
      const std::size_t length = text::utf8SequenceLength(rest, 0);
      if (length == 0) {
        // Ill-formed: replaced exactly as the general writer replaces it.
        out.resize(start);
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
      }
      out.append(rest.data(), length);
      rest.remove_prefix(length);
      continue;
    }
    JsonWriter::appendEscape(out, c);
    rest.remove_prefix(1);
  }
  out += '"';
}

void appendCompact(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        appendString(out, name);
        out += ':';
        appendCompact(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        appendCompact(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: return appendString(out, value.get_ref<const std::string&>());
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    default: out += value.dump(-1, ' ', false, Json::error_handler_t::replace); return;
  }
}

Result<Json> generalParse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return failure("json.parse", e.what());
  }
}

}  // namespace

Result<Json> parse(std::string_view text) {
  if (auto fast = FastParser(text, kMaxNestingDepth).parse()) return std::move(*fast);
  return generalParse(text);
}

Result<Json> parseObject(std::string_view text) {
  auto parsed = parse(text);
  if (parsed.ok() && !parsed->is_object()) return failure("json.type", "the JSON text is not an object");
  return parsed;
}

namespace {

// parseBounded() past the quick reader.
Result<Json> generalParseBounded(std::string_view text, std::size_t maxDepth) {
  if (auto fault = structuralFault(text, maxDepth)) return failure(std::move(*fault));
  auto parsed = generalParse(text);
  if (!parsed.ok()) return failure("json.parse", validUtf8(parsed.error().message));
  return parsed;
}

}  // namespace

Result<Json> parseBounded(std::string_view text, std::size_t maxDepth) {
  if (auto fast = FastParser(text, maxDepth).parse()) return std::move(*fast);
  return generalParseBounded(text, maxDepth);
}

Result<Json> parseBoundedKeepingMember(std::string_view text, std::string_view member,
                                       std::optional<std::string_view>& memberText, std::size_t maxDepth) {
  memberText.reset();
  if (auto fast = FastParser(text, maxDepth, member, memberText).parse()) return std::move(*fast);
  memberText.reset();
  return generalParseBounded(text, maxDepth);
}

Result<Json> parseObjectBounded(std::string_view text, std::size_t maxDepth) {
  auto parsed = parseBounded(text, maxDepth);
  if (parsed.ok() && !parsed->is_object()) return failure("json.type", "the JSON text is not an object");
  return parsed;
}

const Json* getMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> getString(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::int64_t> getInt(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member) return std::nullopt;
  if (member->is_number_unsigned()) {
    auto v = member->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  if (member->is_number_float()) {
    double d = member->get<double>();
    // 2^63 is exactly representable; every double below it converts safely.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> getUInt(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member) return std::nullopt;
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  if (member->is_number_integer()) {
    auto v = member->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  if (member->is_number_float()) {
    double d = member->get<double>();
    if (std::trunc(d) != d || d < 0 || d >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> getDouble(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

std::optional<bool> getBool(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

const Json* getObject(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  return member && member->is_object() ? member : nullptr;
}

const Json* getArray(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  return member && member->is_array() ? member : nullptr;
}

std::string serialize(const Json& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

void appendSerialized(std::string& out, const Json& value) { appendCompact(out, value); }

}  // namespace base::json
