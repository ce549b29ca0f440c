#pragma once
// The state of the LevelDB files chosen for one read of a folder that a
// running browser keeps writing, and the rule that decides whether a read
// made between two such states stands.
//
// Fingerprints come from fstat of a descriptor opened without following a
// symbolic link (regular files only); the reader also checks the descriptor
// each file was actually read from against the state taken before the read
// (readMatchesSnapshot). Reading CURRENT and choosing the live files are the
// LevelDB folder readers' (formats/leveldb_folder.h).
//
// Pure apart from reading file attributes; thread-safe.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "formats/file_bytes.h"
#include "formats/leveldb_folder.h"

namespace plenum {

using LevelDBFileFingerprint = formats::FileFingerprint;

// Nothing when the file cannot be opened as a regular file or examined.
std::optional<LevelDBFileFingerprint> fileFingerprint(const std::filesystem::path& path);

struct SelectedFilesSnapshot {
  std::string manifestName;
  LevelDBFileFingerprint current;
  LevelDBFileFingerprint manifest;
  std::map<std::string, LevelDBFileFingerprint> tables;
  std::map<std::string, LevelDBFileFingerprint> logs;
  bool operator==(const SelectedFilesSnapshot&) const = default;
};

// Nothing when CURRENT does not name `manifestName` or any file of the
// selection (CURRENT and the manifest included) has no fingerprint.
std::optional<SelectedFilesSnapshot> snapshotSelectedFiles(const std::filesystem::path& folder,
                                                           const std::string& manifestName,
                                                           const formats::LevelDBFileSelection& selection);

// Whether a read between `before` and `after` stands: same manifest, CURRENT
// and manifest unchanged, tables unchanged, the same logs, each the same
// file (inode) that did not shrink, and whose modification time did not
// change unless it grew.
bool readStands(const SelectedFilesSnapshot& before, const SelectedFilesSnapshot& after);

// Whether the descriptor a file was read from (`read`) is the file of the
// snapshot (`taken`): a table exactly, a log the same inode, not shorter.
bool readMatchesSnapshot(const LevelDBFileFingerprint& taken, const LevelDBFileFingerprint& read, bool isLog);

}  // namespace plenum
