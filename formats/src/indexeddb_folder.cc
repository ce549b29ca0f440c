#include "formats/indexeddb_folder.h"

#include <algorithm>

#include "formats/utf16.h"

namespace formats {

IndexedDBSchema IndexedDBSchema::fromRecords(const std::vector<LevelDBRecord>& records) {
  // The newest record of each metadata key.
  std::map<std::string_view, const LevelDBRecord*> newest;
  for (const auto& record : records) {
    const auto prefix = decodeIndexedDBKeyPrefix(record.key);
    if (!prefix || prefix->objectStoreId != 0 || prefix->indexId != 0) continue;
    auto& slot = newest[record.key];
    if (!slot || slot->sequenceNumber <= record.sequenceNumber) slot = &record;
  }
  IndexedDBSchema schema;
  for (const auto& [key, record] : newest) {
    if (record->recordType != LevelDBRecordType::value) continue;
    const auto info = classifyIndexedDBKey(key);
    if (info.kind == IndexedDBKeyInfo::Kind::databaseName) {
      ByteCursor cursor(record->value);
      if (const auto id = cursor.readVarint64()) schema.databases_[*id] = info.databaseName;
    } else if (info.kind == IndexedDBKeyInfo::Kind::objectStoreName) {
      schema.stores_[{info.prefix.databaseId, info.objectStoreId}] = utf16ToUtf8(record->value, ByteOrder::big);
    }
  }
  return schema;
}

std::optional<std::string> IndexedDBSchema::databaseName(std::uint64_t databaseId) const {
  if (auto it = databases_.find(databaseId); it != databases_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> IndexedDBSchema::objectStoreName(std::uint64_t databaseId, std::uint64_t objectStoreId) const {
  if (auto it = stores_.find({databaseId, objectStoreId}); it != stores_.end()) return it->second;
  return std::nullopt;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> IndexedDBSchema::objectStoresNamed(const std::string& name) const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ids;
  for (const auto& [id, storeName] : stores_) {
    if (storeName == name) ids.push_back(id);
  }
  return ids;
}

base::Result<IndexedDBFolderRead> readIndexedDBFolder(const std::filesystem::path& folder,
                                                      const LevelDBFolderOptions& options) {
  auto read = readLevelDBFolder(folder, options);
  if (!read) return base::failure(read.error());
  const auto schema = IndexedDBSchema::fromRecords(read->records);
  IndexedDBFolderRead out;
  out.isCorrupt = read->isCorrupt;
  out.tornTail = read->tornTail;
  out.tornLogs = read->tornLogs;
  out.problems = read->problems;
  for (auto i : liveLevelDBRecords(read->records)) {
    auto& record = read->records[i];
    auto info = classifyIndexedDBKey(record.key);
    if (info.kind != IndexedDBKeyInfo::Kind::objectStoreData) continue;
    IndexedDBRecord decoded;
    decoded.databaseId = info.prefix.databaseId;
    decoded.databaseName = schema.databaseName(decoded.databaseId).value_or("");
    decoded.objectStoreId = info.objectStoreId;
    decoded.objectStoreName = schema.objectStoreName(decoded.databaseId, decoded.objectStoreId).value_or("");
    decoded.key = std::move(*info.recordKey);
    decoded.value = decodeIndexedDBValue(record.value);
    decoded.storedValue = std::move(record.value);
    decoded.sequenceNumber = record.sequenceNumber;
    decoded.file = read->files[read->sources[i]];
    out.records.push_back(std::move(decoded));
  }
  return out;
}

}  // namespace formats
