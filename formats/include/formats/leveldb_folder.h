#pragma once
// A LevelDB folder as a whole: CURRENT names the manifest, the manifest
// names the live tables and the current logs, and their records merged
// newest first give the database's contents, deletions honoured.
//
// Every file is read into an owned buffer with a size cap (never mapped):
// the folder usually belongs to a running program. Pure apart from reading
// files; thread-safe.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formats/file_bytes.h"
#include "formats/leveldb_log.h"
#include "formats/leveldb_manifest.h"
#include "formats/leveldb_record.h"

namespace formats {

// What CURRENT says.
struct LevelDBCurrent {
  enum class Kind { valid, invalid, missing };
  Kind kind = Kind::missing;
  // valid: the manifest's file name; invalid: the reason,
  // "current_unreadable", "current_empty" or "current_invalid_manifest_name".
  std::string text;
  bool operator==(const LevelDBCurrent&) const = default;
};

// Reads `folder`/CURRENT: missing when there is no such file; invalid when
// it cannot be read or is not UTF-8, holds only white space, or does not
// name a "MANIFEST-" file in the same folder (a "/" is refused); else the
// trimmed name.
LevelDBCurrent readLevelDBCurrent(const std::filesystem::path& folder);

// The number of a file named <digits><suffix> for the first of `suffixes`
// that `name` ends with: decimal, optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> levelDBFileNumber(std::string_view name, std::initializer_list<std::string_view> suffixes);

// Whether a log of that number is current: the manifest has no log number,
// or the number is at least it, or it is the previous log number.
bool isLiveLevelDBLog(std::uint64_t number, const LevelDBManifestState& state);

struct LevelDBFileSelection {
  std::vector<std::string> logFiles;    // live logs, ascending number
  std::vector<std::string> tableFiles;  // live tables that exist, ascending number
  std::vector<std::uint64_t> missingTableFileNumbers;
  bool operator==(const LevelDBFileSelection&) const = default;
};

// Chooses the live files among the names of one folder listing. Of a ".ldb"
// and a ".sst" file of one number the ".sst" file is taken; of two logs of
// one number, the first name in ascending order.
LevelDBFileSelection selectLevelDBFiles(std::vector<std::string> names, const LevelDBManifestState& state);

struct LevelDBFolderOptions {
  FileReadLimits limits;  // per file
  LevelDBLogOptions log;
};

struct LevelDBFolderRead {
  std::string manifestName;
  LevelDBManifestState manifest;
  // The files read: the live tables, then the live logs.
  std::vector<std::string> files;
  // Every record read, in read order (file after file, each file's own
  // order), and the index into `files` of the file each came from.
  std::vector<LevelDBRecord> records;
  std::vector<std::uint32_t> sources;
  // A table or log was damaged (its intact records are still there).
  bool isCorrupt = false;
  // A log ended inside a record (the writer was appending): which ones.
  bool tornTail = false;
  std::vector<std::string> tornLogs;
  // One line per damaged file: "<file>: <what>".
  std::vector<std::string> problems;
};

// Reads the folder's live files. Fails (code "leveldb.<reason>") when the
// folder cannot be listed, CURRENT is missing or invalid, the manifest
// cannot be read or decoded ("manifestUnavailable") or ends inside an edit
// ("manifestTorn": its writer was appending, and the edits before give no
// sound state), or a live table is missing.
base::Result<LevelDBFolderRead> readLevelDBFolder(const std::filesystem::path& folder,
                                                  const LevelDBFolderOptions& options = {});

// The database's contents: for each user key the record with the highest
// sequence number (on a tie, the one read last), without deletions, in
// ascending byte order of the keys. Returns indexes into `records`.
std::vector<std::size_t> liveLevelDBRecords(const std::vector<LevelDBRecord>& records);

}  // namespace formats
