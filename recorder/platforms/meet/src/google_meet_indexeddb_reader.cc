#include "plenum/meet/google_meet_indexeddb_reader.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "formats/leveldb_folder.h"
#include "formats/leveldb_log.h"
#include "formats/leveldb_table.h"
#include "formats/meet_registrations.h"
#include "plenum/meet/meet_candidates.h"
#include "plenum/meet/meet_leveldb_snapshot.h"

namespace plenum {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "manifest";

bool isLevelDBFileName(std::string_view name) {
  return name == "CURRENT" || name.starts_with("MANIFEST-") || name.ends_with(".log") || name.ends_with(".ldb") ||
         name.ends_with(".sst");
}

std::optional<std::vector<std::string>> listNames(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  if (error) return std::nullopt;
  return names;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string numberList(const std::vector<std::uint64_t>& numbers) {
  std::string out = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? ", " : "") + std::to_string(numbers[i]);
  return out + "]";
}

// Reads the table or log `name`, checking that the descriptor read is the
// file of the snapshot `before`, and hands its records to `scan` one by one.
// An error text when it cannot be used.
std::optional<std::string> readSelectedFile(const fs::path& folder, const std::string& name, bool isLog,
                                            const LevelDBFileFingerprint& before, MeetCandidateScan& scan) {
  formats::FileReadLimits limits;
  limits.maxBytes = GoogleMeetIndexedDBReader::kMaxFileBytes;
  if (isLog) limits.byteLimit = before.size;
  auto read = formats::readFileBytesFingerprinted(folder / name, limits);
  if (!read) return read.error().message;
  if (!readMatchesSnapshot(before, read->fingerprint, isLog)) return "changed";
  const auto add = [&](const formats::LevelDBRecordView& record) { scan.add(record); };
  if (isLog) {
    // A torn tail at the size limit is the end of the data.
    if (formats::forEachLevelDBLogRecord(read->bytes, {}, add).isCorrupt) return "corrupt";
  } else {
    auto table = formats::forEachLevelDBTableRecord(read->bytes, add);
    if (table.isCorrupt) return table.problem.value_or("corrupt");
  }
  return std::nullopt;
}

}  // namespace

GoogleMeetIndexedDBReader::GoogleMeetIndexedDBReader(ReaderEnvironment environment)
    : environment_(std::move(environment)),
      logger_(environment_.logContext, std::string(kPlenumSubsystem), "GoogleMeetIndexedDBReader") {}

GoogleMeetIndexedDBScanResult GoogleMeetIndexedDBReader::scan(const std::string& applicationFolder,
                                                             const std::optional<std::string>& bundleId) {
  if (environment_.isTestMode && environment_.isTestMode()) {
    const char* remap = std::getenv("TEST_TARGET_BUNDLE_ID_REMAP");
    if (bundleId && remap && *bundleId != remap) return GoogleMeetIndexedDBScanResult::scanned({});
    std::vector<GoogleMeetIndexedDBResult> candidates;
    if (auto result = testModeResult()) candidates.push_back(std::move(*result));
    return GoogleMeetIndexedDBScanResult::scanned(std::move(candidates));
  }
  return scanIndexedDBPaths(indexedDBPaths(applicationFolder), [this](const fs::path& path) { return scanIndexedDB(path); });
}

GoogleMeetIndexedDBScanResult GoogleMeetIndexedDBReader::scanBrowserFolder(const fs::path& browserFolder) {
  return scanIndexedDBPaths(profileMeetFolders(browserFolder), [this](const fs::path& path) { return scanIndexedDB(path); });
}

void GoogleMeetIndexedDBReader::resetCache() {
  cache_.clear();
  lastCandidatesIdbPath_.reset();
}

std::optional<GoogleMeetIndexedDBResult> GoogleMeetIndexedDBReader::testModeResult() const {
  if (!environment_.diagnosticState) return std::nullopt;
  auto state = environment_.diagnosticState();
  if (!state) return std::nullopt;
  return state->googleMeetIndexedDB;
}

std::vector<fs::path> GoogleMeetIndexedDBReader::indexedDBPaths(const std::string& applicationFolder) const {
  return profileMeetFolders(browserDataRoot(environment_) / applicationFolder);
}

std::vector<fs::path> GoogleMeetIndexedDBReader::profileMeetFolders(const fs::path& base) {
  auto names = listNames(base);
  if (!names) return {};
  std::sort(names->begin(), names->end());
  std::vector<fs::path> paths;
  for (const auto& name : *names) {
    const auto candidate = base / name / "IndexedDB" / formats::kMeetIndexedDBFolderName;
    std::error_code error;
    // A profile or folder that is a symbolic link is not followed.
    if (fs::is_directory(fs::symlink_status(base / name, error)) && fs::is_directory(fs::symlink_status(candidate, error))) {
      paths.push_back(candidate);
    }
  }
  return paths;
}

GoogleMeetIndexedDBScanResult GoogleMeetIndexedDBReader::scanIndexedDBPaths(const std::vector<fs::path>& paths,
                                                                            const Scanner& scanner) {
  std::vector<GoogleMeetIndexedDBResult> candidates;
  std::optional<std::string> firstWithCandidates;
  std::vector<std::pair<std::string, std::string>> undecided;
  for (const auto& path : paths) {
    const std::string key = path.string();
    const auto fingerprint = directoryFingerprint(path);
    GoogleMeetIndexedDBScanResult result;
    if (auto cached = cache_.find(key); fingerprint && cached != cache_.end() && cached->second.fingerprint == *fingerprint) {
      result = cached->second.result;
    } else {
      result = scanner(path);
      if (fingerprint && !result.isIndeterminate()) cache_[key] = Cached{*fingerprint, result};
    }
    if (result.isIndeterminate()) {
      undecided.emplace_back(key, *result.indeterminateReason);
    } else if (!result.candidates.empty()) {
      if (!firstWithCandidates) firstWithCandidates = key;
      candidates.insert(candidates.end(), result.candidates.begin(), result.candidates.end());
    }
  }
  if (lastCandidatesIdbPath_ && candidates.empty()) {
    for (const auto& [path, reason] : undecided) {
      if (path == *lastCandidatesIdbPath_) return GoogleMeetIndexedDBScanResult::indeterminate(reason);
    }
  }
  if (!candidates.empty() || undecided.empty()) {
    lastCandidatesIdbPath_ = firstWithCandidates;
    return GoogleMeetIndexedDBScanResult::scanned(std::move(candidates));
  }
  return GoogleMeetIndexedDBScanResult::indeterminate(undecided.front().second);
}

std::optional<DirectoryFingerprint> GoogleMeetIndexedDBReader::directoryFingerprint(const fs::path& path) {
  auto names = listNames(path);
  if (!names) return std::nullopt;
  DirectoryFingerprint fingerprint;
  for (const auto& name : *names) {
    if (!isLevelDBFileName(name)) continue;
    auto print = fileFingerprint(path / name);
    if (!print) continue;
    std::string key = name;
    if (name == "CURRENT") {
      const auto current = formats::readLevelDBCurrent(path);
      if (current.kind == formats::LevelDBCurrent::Kind::invalid) return std::nullopt;
      if (current.kind == formats::LevelDBCurrent::Kind::valid) key = "CURRENT:" + current.text;
    }
    fingerprint.emplace_back(std::move(key), print->size);
  }
  std::sort(fingerprint.begin(), fingerprint.end());
  return fingerprint;
}

GoogleMeetIndexedDBScanResult GoogleMeetIndexedDBReader::skip(const std::string& reason, const std::string& line) {
  if (!line.empty()) logger_.info(line);
  return GoogleMeetIndexedDBScanResult::indeterminate(reason);
}

GoogleMeetIndexedDBScanResult GoogleMeetIndexedDBReader::scanIndexedDB(const fs::path& folder) {
  using Kind = formats::LevelDBCurrent::Kind;
  const std::string path = folder.string();
  const auto listing = listNames(folder);
  if (!listing) return skip("directory_unreadable", "");

  const auto current = formats::readLevelDBCurrent(folder);
  if (current.kind == Kind::invalid) {
    return skip(current.text, "IndexedDB CURRENT invalid; skipping scan: reason=" + current.text + ", path=" + path);
  }
  if (current.kind == Kind::missing) {
    if (std::any_of(listing->begin(), listing->end(), [](const std::string& name) { return isLevelDBFileName(name); })) {
      return skip("current_missing", "IndexedDB CURRENT missing while LevelDB files exist; skipping scan: path=" + path);
    }
    return GoogleMeetIndexedDBScanResult::scanned({});
  }
  const std::string manifest = current.text;
  const auto manifestBefore = fileFingerprint(folder / manifest);
  if (!manifestBefore) {
    return skip("manifest_missing", "IndexedDB manifest missing; skipping scan: manifest=" + manifest + ", path=" + path);
  }
  formats::FileReadLimits manifestLimits;
  manifestLimits.maxBytes = kMaxFileBytes;
  const auto state = formats::readLevelDBManifest(folder / manifest, manifestLimits);
  if (!state.state || state.tornTail) {
    return skip("manifest_unavailable",
                "IndexedDB manifest unavailable; skipping scan: manifest=" + manifest + ", path=" + path);
  }
  const auto currentAgain = formats::readLevelDBCurrent(folder);
  if (currentAgain.kind == Kind::missing) {
    return skip("current_missing", "IndexedDB CURRENT disappeared during manifest parse; skipping scan: path=" + path);
  }
  if (currentAgain.kind == Kind::invalid) {
    return skip(currentAgain.text, "IndexedDB CURRENT invalid after manifest parse; skipping scan: reason=" +
                                       currentAgain.text + ", path=" + path);
  }
  if (currentAgain.text != manifest) {
    return skip("current_changed", "IndexedDB CURRENT changed during manifest parse; skipping scan: path=" + path);
  }
  if (fileFingerprint(folder / manifest) != manifestBefore) {
    return skip("manifest_changed",
                "IndexedDB manifest changed during parse; skipping scan: manifest=" + manifest + ", path=" + path);
  }

  auto secondListing = listNames(folder);
  if (!secondListing) return skip("directory_unreadable", "");
  const auto selection = formats::selectLevelDBFiles(std::move(*secondListing), *state.state);
  if (!selection.missingTableFileNumbers.empty()) {
    return skip("manifest_live_table_missing", "IndexedDB manifest references missing table files; skipping scan: missing=" +
                                                   numberList(selection.missingTableFileNumbers) +
                                                   ", manifest=" + manifest + ", path=" + path);
  }
  const auto before = snapshotSelectedFiles(folder, manifest, selection);
  if (!before) {
    return skip("selected_files_unavailable", "IndexedDB selected files unavailable before scan; skipping scan: path=" + path);
  }
  const DirSnapshot files{selection.logFiles.size(), selection.tableFiles.size(), selection.logFiles, kSource};
  if (auto last = lastDirSnapshot_.find(path); last == lastDirSnapshot_.end() || !(last->second == files)) {
    logger_.info("IndexedDB dir changed: source=" + files.source + ", logFiles=" + std::to_string(files.logCount) + " [" +
                 joined(files.logNames, ",") + "], ldbFiles=" + std::to_string(files.ldbCount) + ", path=" + path);
    lastDirSnapshot_[path] = files;
  }

  // One file at a time; the records are handed over again, in the same
  // order, when the folder's final metadata tells their stores otherwise.
  MeetCandidateScan scan;
  for (bool again = true; again; again = scan.needsSecondPass()) {
    for (const auto& name : selection.tableFiles) {
      if (readSelectedFile(folder, name, false, before->tables.at(name), scan)) {
        return skip("selected_table_corrupt",
                    "IndexedDB selected table corrupt; skipping scan: file=" + name + ", path=" + path);
      }
    }
    for (const auto& name : selection.logFiles) {
      if (readSelectedFile(folder, name, true, before->logs.at(name), scan)) {
        return skip("selected_wal_corrupt", "IndexedDB selected WAL corrupt; skipping scan: file=" + name + ", path=" + path);
      }
    }
  }
  if (afterReadingSelectedFilesForTest) afterReadingSelectedFilesForTest(folder);
  const auto after = snapshotSelectedFiles(folder, manifest, selection);
  if (!after) {
    return skip("selected_files_unavailable", "IndexedDB selected files unavailable after scan; skipping scan: path=" + path);
  }
  if (!readStands(*before, *after)) {
    return skip("selected_files_changed", "IndexedDB files changed during scan; discarding transient result: path=" + path);
  }

  auto resolution = scan.finish();
  reportChanges(path, files, resolution);
  if (resolution.undecodable) {
    return skip("creg_value_undecodable", "IndexedDB client registration undecodable; skipping scan: problem=" +
                                              *resolution.undecodable + ", path=" + path);
  }
  return GoogleMeetIndexedDBScanResult::scanned(std::move(resolution.candidates));
}

void GoogleMeetIndexedDBReader::reportChanges(const std::string& path, const DirSnapshot& files,
                                              const IndexedDBScanResolution& resolution) {
  const std::string counts = "source=" + files.source + ", logFiles=" + std::to_string(files.logCount) + ", " +
                             "ldbFiles=" + std::to_string(files.ldbCount) +
                             ", ccfRecords=" + std::to_string(resolution.ccfRecordCount);
  const auto previous = lastScanOutcome_.find(path);
  const auto previousDiagnostics = lastScanDiagnostics_.find(path);
  const bool sameOutcome = previous != lastScanOutcome_.end() && previous->second == resolution.outcome;
  const bool diagnosticsChanged =
      resolution.diagnostics &&
      (previousDiagnostics == lastScanDiagnostics_.end() || previousDiagnostics->second != *resolution.diagnostics);
  if (!sameOutcome || diagnosticsChanged) {
    std::string line = sameOutcome ? "IndexedDB scan diagnostics changed: outcome=" + resolution.outcome
                                   : "IndexedDB scan outcome changed: " +
                                         (previous == lastScanOutcome_.end() ? std::string("initial") : previous->second) +
                                         " -> " + resolution.outcome;
    line += ", " + counts;
    if (resolution.diagnostics) line += ", " + *resolution.diagnostics;
    logger_.info(line);
    lastScanOutcome_[path] = resolution.outcome;
    if (resolution.diagnostics) {
      lastScanDiagnostics_[path] = *resolution.diagnostics;
    } else {
      lastScanDiagnostics_.erase(path);
    }
  }

  const int tombstones = resolution.cregTombstoneCount;
  if (tombstones == 0) {
    lastCregTombstoneCount_.erase(path);
  } else if (auto last = lastCregTombstoneCount_.find(path); last == lastCregTombstoneCount_.end() || last->second != tombstones) {
    logger_.info("IndexedDB scan found CREG tombstones: cregTombstones=" + std::to_string(tombstones) + ", " + counts);
    lastCregTombstoneCount_[path] = tombstones;
  }

  std::vector<std::string> urls;
  for (const auto& candidate : resolution.candidates) urls.push_back(meetingUrl(candidate));
  const std::string signature = joined(urls, ",");
  if (signature.empty()) {
    lastCandidateSignature_.erase(path);
  } else if (auto last = lastCandidateSignature_.find(path); last == lastCandidateSignature_.end() || last->second != signature) {
    logger_.info("IndexedDB candidates changed at path=" + path + ": " + signature);
    lastCandidateSignature_[path] = signature;
  }
}

}  // namespace plenum
