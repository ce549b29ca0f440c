#pragma once
// A browser's IndexedDB folder (a LevelDB folder such as
// "https_host_0.indexeddb.leveldb") read as databases, object stores and
// records.
//
// Records name their object store by number; the names come from metadata
// records of the same folder (IndexedDBSchema). Each record has an "exists"
// twin, which is not a record of its own and is skipped; index entries are
// skipped too. Pure apart from reading files; thread-safe.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "formats/indexeddb_key.h"
#include "formats/indexeddb_value.h"
#include "formats/leveldb_folder.h"

namespace formats {

// Database and object store names, from the newest metadata records.
class IndexedDBSchema {
 public:
  // Builds the schema from a folder's records (any order; for each metadata
  // key the record with the highest sequence number counts, and a deletion
  // removes the name).
  static IndexedDBSchema fromRecords(const std::vector<LevelDBRecord>& records);

  std::optional<std::string> databaseName(std::uint64_t databaseId) const;
  std::optional<std::string> objectStoreName(std::uint64_t databaseId, std::uint64_t objectStoreId) const;
  // The (database id, object store id) pairs of every store with that name.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> objectStoresNamed(const std::string& name) const;

 private:
  std::map<std::uint64_t, std::string> databases_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> stores_;
};

struct IndexedDBRecord {
  std::uint64_t databaseId = 0;
  std::string databaseName;  // empty when no metadata names it
  std::uint64_t objectStoreId = 0;
  std::string objectStoreName;
  IndexedDBKey key;
  std::string storedValue;  // as stored (version, envelope, maybe compressed)
  IndexedDBValueResult value;
  std::uint64_t sequenceNumber = 0;
  std::string file;  // the table or log it was read from
};

struct IndexedDBFolderRead {
  // The live object store records, in key order within each store.
  std::vector<IndexedDBRecord> records;
  bool isCorrupt = false;
  bool tornTail = false;
  std::vector<std::string> tornLogs;
  std::vector<std::string> problems;
};

// Reads the folder's live records (newest version of each key, deletions
// honoured) and decodes them. Fails as readLevelDBFolder does.
base::Result<IndexedDBFolderRead> readIndexedDBFolder(const std::filesystem::path& folder,
                                                      const LevelDBFolderOptions& options = {});

}  // namespace formats
