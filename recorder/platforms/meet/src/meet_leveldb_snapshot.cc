#include "plenum/meet/meet_leveldb_snapshot.h"

namespace plenum {

namespace fs = std::filesystem;

std::optional<LevelDBFileFingerprint> fileFingerprint(const fs::path& path) {
  auto fingerprint = formats::fingerprintFile(path);
  if (!fingerprint) return std::nullopt;
  return *fingerprint;
}

std::optional<SelectedFilesSnapshot> snapshotSelectedFiles(const fs::path& folder, const std::string& manifestName,
                                                           const formats::LevelDBFileSelection& selection) {
  const auto current = formats::readLevelDBCurrent(folder);
  if (current.kind != formats::LevelDBCurrent::Kind::valid || current.text != manifestName) return std::nullopt;
  SelectedFilesSnapshot snapshot;
  snapshot.manifestName = manifestName;
  auto currentPrint = fileFingerprint(folder / "CURRENT");
  auto manifestPrint = fileFingerprint(folder / manifestName);
  if (!currentPrint || !manifestPrint) return std::nullopt;
  snapshot.current = *currentPrint;
  snapshot.manifest = *manifestPrint;
  for (const auto& name : selection.tableFiles) {
    auto print = fileFingerprint(folder / name);
    if (!print) return std::nullopt;
    snapshot.tables.emplace(name, *print);
  }
  for (const auto& name : selection.logFiles) {
    auto print = fileFingerprint(folder / name);
    if (!print) return std::nullopt;
    snapshot.logs.emplace(name, *print);
  }
  return snapshot;
}

bool readMatchesSnapshot(const LevelDBFileFingerprint& taken, const LevelDBFileFingerprint& read, bool isLog) {
  if (!isLog) return taken == read;
  if (taken.fileId != read.fileId || read.size < taken.size) return false;
  return read.size != taken.size || read.modificationTime == taken.modificationTime;
}

bool readStands(const SelectedFilesSnapshot& before, const SelectedFilesSnapshot& after) {
  if (before.manifestName != after.manifestName || before.current != after.current ||
      before.manifest != after.manifest || before.tables != after.tables || before.logs.size() != after.logs.size()) {
    return false;
  }
  for (const auto& [name, was] : before.logs) {
    auto now = after.logs.find(name);
    if (now == after.logs.end() || !readMatchesSnapshot(was, now->second, true)) return false;
  }
  return true;
}

}  // namespace plenum
