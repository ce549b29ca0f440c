#pragma once
// Readers of LevelDB's log format: the write-ahead logs (".log") and, through
// the logical-record layer, MANIFEST files.
//
// A log is a run of 32 KiB blocks of physical records (masked CRC-32C,
// 16-bit length, type full/first/middle/last); fragments join into logical
// records across blocks; a write-ahead log's logical records are write
// batches.
//
// Damage is reported in two kinds, so that strict and tolerant callers share
// one reader:
// - `tornTail`: the data ends inside a record: a header or payload cut off in
//   the last, partly written block, or a record whose last fragment never
//   came. That is what a program that is appending looks like (or a byte
//   limit taken while it appended). The records before the tear are good and
//   are returned; the torn record is dropped.
// - `isCorrupt`: damage anywhere else: a checksum mismatch, an unknown record
//   type, a length past the end of a full block, non-zero padding, a broken
//   fragment sequence, a write batch that does not decode. Reading goes on
//   with the next block (or batch), so whatever is intact is still returned.
//
// Nothing is written, repaired or logged. Pure and thread-safe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_bytes.h"
#include "formats/leveldb_record.h"

namespace formats {

inline constexpr std::size_t kLevelDBLogBlockSize = 32768;
inline constexpr std::size_t kLevelDBLogHeaderSize = 7;

enum class LevelDBPhysicalType : std::uint8_t { full = 1, first = 2, middle = 3, last = 4 };

struct LevelDBPhysicalRecord {
  LevelDBPhysicalType type;
  std::string_view payload;  // a view into the block
};

struct LevelDBLogBlock {
  std::vector<LevelDBPhysicalRecord> records;
  bool isCorrupt = false;
  // The block ends inside a record (only possible when `isLastBlock`).
  bool tornTail = false;
};

struct LevelDBLogOptions {
  // Verify each physical record's checksum (a mismatch is corruption).
  bool verifyChecksums = true;
};

// Parses one block (at most 32 KiB). `isLastBlock` says the data ends with
// it, so a record cut off by its end is a torn tail and not corruption.
LevelDBLogBlock parseLevelDBLogBlock(std::string_view block, bool isLastBlock,
                                     const LevelDBLogOptions& options = {});

struct LevelDBLogicalRecords {
  std::vector<std::string> records;
  bool isCorrupt = false;
  bool tornTail = false;
  // Set when the file could not be read (then isCorrupt is set too).
  std::optional<std::string> readError;
};

struct LevelDBLogSplit {
  bool isCorrupt = false;
  bool tornTail = false;
};

// Calls `visit` with each logical record of log data, in order. A record in
// one fragment is a view into `data`; one of several fragments is
// reassembled into a buffer that the next such record reuses. A view is
// valid only during its call.
LevelDBLogSplit forEachLevelDBLogicalRecord(std::string_view data, const LevelDBLogOptions& options,
                                            const std::function<void(std::string_view record)>& visit);

// Splits log data into logical records.
LevelDBLogicalRecords splitLevelDBLogicalRecords(std::string_view data, const LevelDBLogOptions& options = {});

// Reads a file (up to limits.byteLimit bytes) and splits it.
LevelDBLogicalRecords readLevelDBLogicalRecords(const std::filesystem::path& path,
                                                const FileReadLimits& limits = {},
                                                const LevelDBLogOptions& options = {});

// Decodes one write batch (sequence, count, then tagged entries) and appends
// its records to `out`, all or nothing: on failure `out` is left as it was.
// Fails on a batch shorter than 12 bytes, an unknown tag, a cut-off key or
// value, bytes left over after `count` entries, or sequence numbers that
// would pass 2^64 - 1.
bool decodeLevelDBWriteBatch(std::string_view batch, std::vector<LevelDBRecord>& out);

// Calls `visit` with each record of one write batch, in order, after
// checking the whole batch as decodeLevelDBWriteBatch does: a batch that
// fails gives no records. The views point into `batch`.
bool forEachLevelDBWriteBatchRecord(std::string_view batch,
                                    const std::function<void(const LevelDBRecordView&)>& visit);

// Calls `visit` with each record of log data, in file order, holding no
// more than one reassembled batch at a time; a batch that fails is skipped
// whole and marks the walk corrupt.
LevelDBLogSplit forEachLevelDBLogRecord(std::string_view data, const LevelDBLogOptions& options,
                                        const std::function<void(const LevelDBRecordView&)>& visit);

struct LevelDBLogReadResult {
  std::vector<LevelDBRecord> records;  // in file order
  bool isCorrupt = false;
  bool tornTail = false;
  std::optional<std::string> readError;
};

// Decodes log data into records; a batch that fails is dropped whole and
// marks the result corrupt.
LevelDBLogReadResult decodeLevelDBLog(std::string_view data, const LevelDBLogOptions& options = {});

// Reads and decodes a write-ahead log file. An unreadable file gives no
// records, isCorrupt and readError.
LevelDBLogReadResult parseLevelDBLog(const std::filesystem::path& path, const FileReadLimits& limits = {},
                                     const LevelDBLogOptions& options = {});

}  // namespace formats
