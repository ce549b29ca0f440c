#pragma once
// Reader of LevelDB MANIFEST files: a log of version edits whose replay
// gives the live table files and the current log numbers. Pure and
// thread-safe; nothing is logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "formats/file_bytes.h"

namespace formats {

struct LevelDBManifestState {
  // Tables added by an edit and not deleted by a later one, at any level.
  std::set<std::uint64_t> liveTableFileNumbers;
  // Of the last edit that carried one.
  std::optional<std::uint64_t> logNumber;
  std::optional<std::uint64_t> previousLogNumber;
  // The comparator the database was created with ("leveldb.BytewiseComparator",
  // "idb_cmp1" for a browser's IndexedDB), from the last edit naming one.
  std::optional<std::string> comparator;

  bool operator==(const LevelDBManifestState&) const = default;
};

// Applies one version edit in place. An empty edit succeeds. Fails on an
// unknown tag (0, 8, 10 and above), a cut-off or over-long varint, or a
// length past the end; a table is added only once all its fields were read.
// On failure `state` may hold part of the edit: callers drop it.
bool applyLevelDBVersionEdit(std::string_view edit, LevelDBManifestState& state);

struct LevelDBManifestReadResult {
  // The state after every complete edit; absent when the manifest has no
  // edit, is corrupt anywhere, or an edit fails.
  std::optional<LevelDBManifestState> state;
  // The last edit was still being written; `state` is that of the edits before it.
  bool tornTail = false;
  std::optional<std::string> problem;
};

LevelDBManifestReadResult decodeLevelDBManifest(std::string_view data);
LevelDBManifestReadResult readLevelDBManifest(const std::filesystem::path& path, const FileReadLimits& limits = {});

// The strict form: the state only when the whole file is complete and
// sound (a manifest still being written gives nothing).
std::optional<LevelDBManifestState> parseLevelDBManifest(const std::filesystem::path& path);

}  // namespace formats
