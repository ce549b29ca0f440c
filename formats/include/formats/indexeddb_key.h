#pragma once
// The keys of a browser's IndexedDB, as stored in its LevelDB folder.
//
// Every key starts with a prefix of three numbers, the database id, the
// object store id and the index id (a first byte holds their byte counts,
// then each follows little-endian). What comes after depends on them:
// - (0, 0, 0): global metadata, such as the database names (type 201: the
//   origin and the name, each a length-prefixed UTF-16BE string);
// - (db, 0, 0): the database's metadata, such as object store names (type 50,
//   store id, field 0);
// - (db, store, 1): an object store record: the record's key, encoded;
// - (db, store, 2): the "exists" twin of that record (its version only);
// - (db, store, 3): blob entries; (db, store, 30 and above): index entries.
// Record keys are encoded IndexedDB keys: a type byte, then for a string a
// varint count and UTF-16BE code units, for a number or date a
// little-endian double, for binary a varint count and bytes, for an array a
// varint count and the elements.
//
// Pure and thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_cursor.h"

namespace formats {

struct IndexedDBKeyPrefix {
  std::uint64_t databaseId = 0;
  std::uint64_t objectStoreId = 0;
  std::uint64_t indexId = 0;
  std::size_t length = 0;  // bytes of the prefix in the key
  bool operator==(const IndexedDBKeyPrefix&) const = default;
};

std::optional<IndexedDBKeyPrefix> decodeIndexedDBKeyPrefix(std::string_view key);

inline constexpr std::uint64_t kIndexedDBObjectStoreDataIndex = 1;
inline constexpr std::uint64_t kIndexedDBExistsEntryIndex = 2;
inline constexpr std::uint64_t kIndexedDBBlobEntryIndex = 3;
inline constexpr std::uint64_t kIndexedDBMinimumIndexId = 30;

// An IndexedDB key value.
struct IndexedDBKey {
  enum class Type { array, binary, string, date, number, minKey, null };
  Type type = Type::null;
  std::string text;   // string: UTF-8; binary: the bytes
  double number = 0;  // number; date: milliseconds since 1970
  std::vector<IndexedDBKey> elements;

  // The key as JSON: a string, a number, an array, {"date": ms},
  // {"binary": "<hex>"}, or null.
  std::string toJson() const;
  bool operator==(const IndexedDBKey&) const = default;
};

// Decodes one encoded key at the cursor (arrays nest at most 64 deep).
std::optional<IndexedDBKey> decodeIndexedDBKey(ByteCursor& cursor);

// A length-prefixed UTF-16BE string (varint count of code units), as UTF-8.
std::optional<std::string> decodeIndexedDBStringWithLength(ByteCursor& cursor);

// What a LevelDB key of an IndexedDB folder is.
struct IndexedDBKeyInfo {
  enum class Kind {
    unknown,
    databaseName,         // global: origin and name; the value is the id
    objectStoreName,      // database metadata: store `objectStoreId`'s name
    otherMetadata,        // any other global or database metadata
    objectStoreData,      // a record of an object store
    existsEntry,          // the record's twin that only tells it exists
    blobEntry,
    indexData,
  };
  Kind kind = Kind::unknown;
  IndexedDBKeyPrefix prefix;
  std::uint64_t objectStoreId = 0;  // of a store name or a record
  std::optional<IndexedDBKey> recordKey;  // object store data and exists entries
  std::string origin;                     // databaseName
  std::string databaseName;               // databaseName
};

IndexedDBKeyInfo classifyIndexedDBKey(std::string_view key);

}  // namespace formats
