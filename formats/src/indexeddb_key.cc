#include "formats/indexeddb_key.h"

#include <cmath>

#include "base/json_writer.h"
#include "formats/hex.h"
#include "formats/utf16.h"

namespace formats {
namespace {

constexpr int kMaxKeyDepth = 64;

enum KeyType : std::uint8_t {
  kNull = 0,
  kString = 1,
  kDate = 2,
  kNumber = 3,
  kArray = 4,
  kMinKey = 5,
  kBinary = 6,
};

constexpr std::uint8_t kDatabaseNameType = 201;
constexpr std::uint8_t kObjectStoreMetaDataType = 50;

std::optional<std::uint64_t> littleEndian(ByteCursor& cursor, std::size_t bytes) {
  const auto raw = cursor.readBytes(bytes);
  if (!raw) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>((*raw)[i])) << (8 * i);
  return value;
}

std::optional<IndexedDBKey> decodeKey(ByteCursor& cursor, int depth) {
  const auto type = cursor.readByte();
  if (!type || depth > kMaxKeyDepth) return std::nullopt;
  IndexedDBKey key;
  switch (*type) {
    case kNull:
      key.type = IndexedDBKey::Type::null;
      return key;
    case kMinKey:
      key.type = IndexedDBKey::Type::minKey;
      return key;
    case kString: {
      auto text = decodeIndexedDBStringWithLength(cursor);
      if (!text) return std::nullopt;
      key.type = IndexedDBKey::Type::string;
      key.text = std::move(*text);
      return key;
    }
    case kDate:
    case kNumber: {
      const auto bits = cursor.readFixed64();
      if (!bits) return std::nullopt;
      key.type = *type == kDate ? IndexedDBKey::Type::date : IndexedDBKey::Type::number;
      std::memcpy(&key.number, &*bits, 8);
      return key;
    }
    case kBinary: {
      const auto bytes = cursor.readLengthPrefixed();
      if (!bytes) return std::nullopt;
      key.type = IndexedDBKey::Type::binary;
      key.text = std::string(*bytes);
      return key;
    }
    case kArray: {
      const auto count = cursor.readVarint64();
      if (!count || *count > cursor.remaining()) return std::nullopt;
      key.type = IndexedDBKey::Type::array;
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto element = decodeKey(cursor, depth + 1);
        if (!element) return std::nullopt;
        key.elements.push_back(std::move(*element));
      }
      return key;
    }
    default:
      return std::nullopt;
  }
}

void writeKey(base::JsonWriter& out, const IndexedDBKey& key) {
  switch (key.type) {
    case IndexedDBKey::Type::string: out.value(key.text); break;
    case IndexedDBKey::Type::number: out.value(key.number); break;
    case IndexedDBKey::Type::date: out.beginObject().member("date", key.number).endObject(); break;
    case IndexedDBKey::Type::binary: out.beginObject().member("binary", toHex(key.text)).endObject(); break;
    case IndexedDBKey::Type::array:
      out.beginArray();
      for (const auto& e : key.elements) writeKey(out, e);
      out.endArray();
      break;
    case IndexedDBKey::Type::minKey:
    case IndexedDBKey::Type::null: out.null(); break;
  }
}

}  // namespace

std::optional<IndexedDBKeyPrefix> decodeIndexedDBKeyPrefix(std::string_view key) {
  ByteCursor cursor(key);
  const auto first = cursor.readByte();
  if (!first) return std::nullopt;
  const std::size_t databaseBytes = ((*first >> 5) & 7u) + 1;
  const std::size_t storeBytes = ((*first >> 2) & 7u) + 1;
  const std::size_t indexBytes = (*first & 3u) + 1;
  const auto database = littleEndian(cursor, databaseBytes);
  const auto store = database ? littleEndian(cursor, storeBytes) : std::nullopt;
  const auto index = store ? littleEndian(cursor, indexBytes) : std::nullopt;
  if (!index) return std::nullopt;
  return IndexedDBKeyPrefix{*database, *store, *index, static_cast<std::size_t>(cursor.position())};
}

std::optional<IndexedDBKey> decodeIndexedDBKey(ByteCursor& cursor) { return decodeKey(cursor, 0); }

std::optional<std::string> decodeIndexedDBStringWithLength(ByteCursor& cursor) {
  const auto units = cursor.readVarint64();
  if (!units || *units > cursor.remaining() / 2) return std::nullopt;
  const auto bytes = cursor.readBytes(*units * 2);
  return utf16ToUtf8(*bytes, ByteOrder::big);
}

std::string IndexedDBKey::toJson() const {
  base::JsonWriter out;
  writeKey(out, *this);
  return out.take();
}

IndexedDBKeyInfo classifyIndexedDBKey(std::string_view key) {
  IndexedDBKeyInfo info;
  const auto prefix = decodeIndexedDBKeyPrefix(key);
  if (!prefix) return info;
  info.prefix = *prefix;
  ByteCursor cursor(key.substr(prefix->length));
  using Kind = IndexedDBKeyInfo::Kind;
  if (prefix->objectStoreId == 0 && prefix->indexId == 0) {
    const auto type = cursor.readByte();
    info.kind = Kind::otherMetadata;
    if (!type) return info;
    if (prefix->databaseId == 0 && *type == kDatabaseNameType) {
      auto origin = decodeIndexedDBStringWithLength(cursor);
      auto name = origin ? decodeIndexedDBStringWithLength(cursor) : std::nullopt;
      if (name) {
        info.kind = Kind::databaseName;
        info.origin = std::move(*origin);
        info.databaseName = std::move(*name);
      }
    } else if (prefix->databaseId != 0 && *type == kObjectStoreMetaDataType) {
      const auto store = cursor.readVarint64();
      const auto field = store ? cursor.readByte() : std::nullopt;
      if (field && *field == 0 && cursor.atEnd()) {
        info.kind = Kind::objectStoreName;
        info.objectStoreId = *store;
      }
    }
    return info;
  }
  if (prefix->databaseId == 0 || prefix->objectStoreId == 0) return info;
  info.objectStoreId = prefix->objectStoreId;
  switch (prefix->indexId) {
    case kIndexedDBObjectStoreDataIndex:
    case kIndexedDBExistsEntryIndex: {
      auto recordKey = decodeIndexedDBKey(cursor);
      if (!recordKey || !cursor.atEnd()) return info;
      info.kind = prefix->indexId == kIndexedDBObjectStoreDataIndex ? Kind::objectStoreData : Kind::existsEntry;
      info.recordKey = std::move(recordKey);
      return info;
    }
    case kIndexedDBBlobEntryIndex:
      info.kind = Kind::blobEntry;
      return info;
    default:
      info.kind = prefix->indexId >= kIndexedDBMinimumIndexId ? Kind::indexData : Kind::unknown;
      return info;
  }
}

}  // namespace formats
