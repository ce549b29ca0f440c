#include "formats/indexeddb_value.h"

#include <cmath>
#include <cstring>

#include "base/json_writer.h"
#include "formats/byte_cursor.h"
#include "formats/hex.h"
#include "formats/snappy.h"
#include "formats/utf16.h"

namespace formats {
namespace {

constexpr std::uint8_t kVersionTag = 0xFF;
constexpr std::uint8_t kTrailerOffsetTag = 0xFE;
constexpr std::uint8_t kRequiresProcessingVersion = 0x11;
constexpr std::uint8_t kCompressedWithSnappy = 2;
constexpr int kMaxDepth = 256;

// Reads the JavaScript engine's serialization into JSON.
class SerializedValueReader {
 public:
  SerializedValueReader(std::string_view data, std::uint64_t engineVersion, IndexedDBValue& out)
      : cursor_(data), engineVersion_(engineVersion), out_(out) {}

  bool readRoot() {
    if (!readValue(0)) return false;
    out_.json = json_.take();
    return true;
  }

  const std::string& problem() const { return problem_; }

 private:
  bool fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
    return false;
  }

  // The next tag, skipping padding and object-count hints.
  std::optional<std::uint8_t> readTag() {
    for (;;) {
      const auto tag = cursor_.readByte();
      if (!tag) return std::nullopt;
      if (*tag == 0x00) continue;
      if (*tag == '?') {
        if (!cursor_.readVarint64()) return std::nullopt;
        continue;
      }
      return tag;
    }
  }

  std::optional<std::uint8_t> peekTag() {
    auto saved = cursor_;
    auto tag = readTag();
    cursor_ = saved;
    return tag;
  }

  bool readString(std::uint8_t tag, std::string& text) {
    const auto bytes = cursor_.readLengthPrefixed();
    if (!bytes) return fail("a string is cut off");
    if (tag == '"') {
      text = latin1ToUtf8(*bytes);
    } else if (tag == 'c') {
      if (bytes->size() % 2 != 0) return fail("a two-byte string has an odd length");
      text = utf16ToUtf8(*bytes, ByteOrder::little);
    } else {
      text = std::string(*bytes);  // UTF-8; the writer replaces invalid bytes
    }
    return true;
  }

  bool readDouble(double& number) {
    const auto bits = cursor_.readFixed64();
    if (!bits) return fail("a number is cut off");
    std::memcpy(&number, &*bits, 8);
    return true;
  }

  // A property key: a string or a number, written as a JSON key.
  bool readKey(int depth) {
    const auto tag = readTag();
    if (!tag) return fail("a property key is cut off");
    std::string key;
    double number = 0;
    switch (*tag) {
      case '"':
      case 'c':
      case 'S':
        if (!readString(*tag, key)) return false;
        break;
      case 'I': {
        const auto raw = cursor_.readVarint64();
        if (!raw) return fail("a property key is cut off");
        const auto zigzag = static_cast<std::uint32_t>(*raw);
        key = std::to_string(static_cast<std::int32_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1)));
        break;
      }
      case 'U': {
        const auto raw = cursor_.readVarint64();
        if (!raw) return fail("a property key is cut off");
        key = std::to_string(static_cast<std::uint32_t>(*raw));
        break;
      }
      case 'N':
        if (!readDouble(number)) return false;
        key = base::JsonWriter::formatDouble(number);
        break;
      default:
        return fail("a property key of an unexpected kind");
    }
    json_.key(key);
    return true;
  }

  // Properties up to `endTag`, then the property count (and, for arrays, the length).
  bool readProperties(int depth, std::uint8_t endTag, int trailingVarints) {
    for (;;) {
      const auto tag = peekTag();
      if (!tag) return fail("an object is cut off");
      if (*tag == endTag) {
        readTag();
        for (int i = 0; i < trailingVarints; ++i) {
          if (!cursor_.readVarint64()) return fail("an object's end is cut off");
        }
        return true;
      }
      if (!readKey(depth) || !readValue(depth + 1)) return false;
    }
  }

  bool readValue(int depth) {
    if (depth > kMaxDepth) return fail("the value nests too deeply");
    const auto tag = readTag();
    if (!tag) return fail("the value is cut off");
    switch (*tag) {
      case '_':  // undefined
      case '0':  // null
      case '-':  // a hole in an array
        json_.null();
        return true;
      case 'T': json_.value(true); return true;
      case 'F': json_.value(false); return true;
      case 'I': {
        const auto raw = cursor_.readVarint64();
        if (!raw) return fail("an integer is cut off");
        const auto zigzag = static_cast<std::uint32_t>(*raw);
        json_.value(static_cast<std::int32_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1)));
        return true;
      }
      case 'U': {
        const auto raw = cursor_.readVarint64();
        if (!raw) return fail("an integer is cut off");
        json_.value(static_cast<std::uint32_t>(*raw));
        return true;
      }
      case 'N': {
        double number = 0;
        if (!readDouble(number)) return false;
        json_.value(number);
        return true;
      }
      case 'Z': {  // BigInt: a bit field (sign and byte count), then the digits
        const auto bits = cursor_.readVarint64();
        const auto digits = bits ? cursor_.readBytes(*bits >> 1) : std::nullopt;
        if (!digits) return fail("a big integer is cut off");
        json_.beginObject().member("bigint", toHex(*digits)).member("negative", (*bits & 1) != 0).endObject();
        return true;
      }
      case '"':
      case 'c':
      case 'S': {
        std::string text;
        if (!readString(*tag, text)) return false;
        json_.value(text);
        out_.strings.push_back(std::move(text));
        return true;
      }
      case '^': {
        const auto id = cursor_.readVarint64();
        if (!id) return fail("a reference is cut off");
        json_.beginObject().member("ref", *id).endObject();
        return true;
      }
      case 'o':
        ++nextId_;
        json_.beginObject();
        if (!readProperties(depth, '{', 1)) return false;
        json_.endObject();
        return true;
      case 'A': {
        ++nextId_;
        const auto length = cursor_.readVarint64();
        if (!length || *length > cursor_.remaining()) return fail("an array is cut off");
        json_.beginArray();
        for (std::uint64_t i = 0; i < *length; ++i) {
          if (!readValue(depth + 1)) return false;
        }
        // Named properties of the array are read and left out of the list.
        base::JsonWriter saved = std::move(json_);
        json_ = base::JsonWriter();
        json_.beginObject();
        const bool ok = readProperties(depth, '$', 2);
        json_ = std::move(saved);
        if (!ok) return false;
        json_.endArray();
        return true;
      }
      case 'a':
        ++nextId_;
        if (!cursor_.readVarint64()) return fail("an array is cut off");
        json_.beginObject();
        if (!readProperties(depth, '@', 2)) return false;
        json_.endObject();
        return true;
      case 'D': {
        ++nextId_;
        double ms = 0;
        if (!readDouble(ms)) return false;
        json_.beginObject().member("date", ms).endObject();
        return true;
      }
      case 'y':
      case 'x':
        ++nextId_;
        json_.value(*tag == 'y');
        return true;
      case 'n': {
        ++nextId_;
        double number = 0;
        if (!readDouble(number)) return false;
        json_.value(number);
        return true;
      }
      case 's':
        ++nextId_;
        return readValue(depth + 1);
      case 'R': {
        ++nextId_;
        const auto patternTag = readTag();
        std::string pattern;
        if (!patternTag || (*patternTag != '"' && *patternTag != 'c' && *patternTag != 'S') ||
            !readString(*patternTag, pattern) || !cursor_.readVarint64()) {
          return fail("a regular expression is cut off");
        }
        json_.beginObject().member("regexp", pattern).endObject();
        out_.strings.push_back(std::move(pattern));
        return true;
      }
      case ';':
      case '\'': {
        ++nextId_;
        const std::uint8_t end = *tag == ';' ? ':' : ',';
        json_.beginArray();
        for (;;) {
          const auto next = peekTag();
          if (!next) return fail("a map or set is cut off");
          if (*next == end) {
            readTag();
            if (!cursor_.readVarint64()) return fail("a map or set is cut off");
            break;
          }
          if (*tag == ';') json_.beginArray();
          if (!readValue(depth + 1) || (*tag == ';' && !readValue(depth + 1))) return false;
          if (*tag == ';') json_.endArray();
        }
        json_.endArray();
        return true;
      }
      case 'B': {
        ++nextId_;
        const auto bytes = cursor_.readLengthPrefixed();
        if (!bytes) return fail("a buffer is cut off");
        const auto next = peekTag();
        if (next && *next == 'V') {  // a view of the buffer
          readTag();
          const auto kind = cursor_.readByte();
          const auto offset = kind ? cursor_.readVarint64() : std::nullopt;
          const auto length = offset ? cursor_.readVarint64() : std::nullopt;
          if (!length || (engineVersion_ >= 14 && !cursor_.readVarint64())) return fail("a buffer view is cut off");
          if (*offset > bytes->size() || *length > bytes->size() - *offset) return fail("a buffer view is out of range");
          ++nextId_;
          json_.beginObject().member("binary", toHex(bytes->substr(*offset, *length))).endObject();
          return true;
        }
        json_.beginObject().member("binary", toHex(*bytes)).endObject();
        return true;
      }
      case '\\':
        return fail("a browser object (such as a blob or a file)");
      default:
        return fail("an unknown tag " + std::to_string(*tag));
    }
  }

  ByteCursor cursor_;
  std::uint64_t engineVersion_;
  IndexedDBValue& out_;
  base::JsonWriter json_;
  std::uint64_t nextId_ = 0;
  std::string problem_;
};

// Strips the record version and, for a compressed value, decompresses the
// serialization into `scratch`. Returns the serialization.
std::optional<std::string_view> unwrap(std::string_view stored, IndexedDBValue& value, std::string& scratch,
                                       std::string& problem) {
  ByteCursor cursor(stored);
  const auto version = cursor.readVarint64();
  if (!version) {
    problem = "the record version is missing";
    return std::nullopt;
  }
  value.version = *version;
  auto rest = cursor.rest();
  if (rest.size() >= 3 && static_cast<std::uint8_t>(rest[0]) == kVersionTag &&
      static_cast<std::uint8_t>(rest[1]) == kRequiresProcessingVersion) {
    if (static_cast<std::uint8_t>(rest[2]) != kCompressedWithSnappy) {
      problem = "the value is stored outside the database (as a blob)";
      return std::nullopt;
    }
    const auto status = snappyDecompress(rest.substr(3), scratch);
    if (status != SnappyStatus::ok) {
      problem = "the compressed value does not decompress: " + std::string(toString(status));
      return std::nullopt;
    }
    value.compressed = true;
    rest = scratch;
  }
  return rest;
}

}  // namespace

IndexedDBValueResult decodeIndexedDBValue(std::string_view stored) {
  IndexedDBValueResult result;
  IndexedDBValue value;
  std::string scratch;
  const auto serialized = unwrap(stored, value, scratch, result.problem);
  if (!serialized) return result;

  ByteCursor cursor(*serialized);
  // The browser's envelope: its version, and from version 21 a trailer tag.
  if (cursor.readByte() != kVersionTag) {
    result.problem = "the value has no serialization header";
    return result;
  }
  const auto envelopeVersion = cursor.readVarint64();
  if (!envelopeVersion) {
    result.problem = "the serialization header is cut off";
    return result;
  }
  auto engineHeader = cursor;
  if (engineHeader.readByte() == kTrailerOffsetTag) {
    if (!engineHeader.skip(12)) {
      result.problem = "the serialization header is cut off";
      return result;
    }
    cursor = engineHeader;
  }
  // The JavaScript engine's own header.
  std::uint64_t engineVersion = 0;
  auto engine = cursor;
  if (engine.readByte() == kVersionTag) {
    const auto v = engine.readVarint64();
    if (!v) {
      result.problem = "the serialization header is cut off";
      return result;
    }
    engineVersion = *v;
    cursor = engine;
  }
  SerializedValueReader reader(cursor.rest(), engineVersion, value);
  if (!reader.readRoot()) {
    result.problem = reader.problem();
    return result;
  }
  result.value = std::move(value);
  return result;
}

std::vector<std::string> indexedDBValueTexts(std::string_view stored) {
  std::vector<std::string> texts;
  if (auto decoded = decodeIndexedDBValue(stored); decoded.value) texts.push_back(std::move(decoded.value->json));
  IndexedDBValue ignored;
  std::string scratch;
  std::string problem;
  const auto bytes = unwrap(stored, ignored, scratch, problem).value_or(stored);
  texts.push_back(latin1ToUtf8(bytes));
  if (bytes.size() >= 2) {
    texts.push_back(utf16ToUtf8(bytes, ByteOrder::little));
    texts.push_back(utf16ToUtf8(bytes.substr(1), ByteOrder::little));
  }
  return texts;
}

}  // namespace formats
