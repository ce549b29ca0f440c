#pragma once
// Reader of LevelDB table files (".ldb", older ".sst"), without any LevelDB
// library: footer, index block, data blocks with verified checksums,
// Snappy-compressed blocks, prefix-compressed entries and internal keys.
// The whole table is walked in order; filters and restart points are not
// used. Pure and thread-safe; nothing is logged.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/file_bytes.h"
#include "formats/leveldb_record.h"

namespace formats {

inline constexpr std::uint64_t kLevelDBTableMagic = 0xDB4775248B80FB57ull;
inline constexpr std::size_t kLevelDBFooterSize = 48;
inline constexpr std::size_t kLevelDBBlockTrailerSize = 5;

struct LevelDBTableReadResult {
  // The newest entry of each user key, in table order; deletions included.
  std::vector<LevelDBRecord> records;
  bool isCorrupt = false;
  std::optional<std::string> readError;
  // What was wrong, for messages; the first problem met.
  std::optional<std::string> problem;
};

// A block with its 5-byte trailer (compression type, masked CRC-32C) to its
// contents: the checksum always verified, type 0 as stored, type 1 Snappy
// (at most 64 MiB). Nothing on a short block, a mismatch, another type or a
// Snappy error.
std::optional<std::string> decodeLevelDBTableBlock(std::string_view rawWithTrailer);

// Calls `visit(key, value)` for each entry of decoded block contents, in
// order, with the full (prefix-restored) key. Stops silently at the first
// malformed entry; a restart count the block cannot hold gives no entries.
// The views passed are valid only during the call.
template <class Visit>
void forEachLevelDBBlockEntry(std::string_view contents, Visit&& visit);

// The entries as owned pairs (for tests and tools).
std::vector<std::pair<std::string, std::string>> parseLevelDBBlockEntries(std::string_view contents);

struct LevelDBTableWalk {
  bool isCorrupt = false;
  std::optional<std::string> problem;  // the first problem met
};

// Calls `visit` with the newest entry of each user key, in table order
// (deletions included), holding no more than one decoded block at a time.
// Damaged blocks are skipped and reported.
LevelDBTableWalk forEachLevelDBTableRecord(std::string_view file,
                                           const std::function<void(const LevelDBRecordView&)>& visit);

LevelDBTableReadResult decodeLevelDBTable(std::string_view file);
LevelDBTableReadResult readLevelDBTable(const std::filesystem::path& path, const FileReadLimits& limits = {});

}  // namespace formats

#include "formats/leveldb_block_entries.inc"
