#pragma once
// Reads the Google Meet web client's IndexedDB folders of every profile of
// one browser, from the outside, while the browser keeps writing them, and
// reports the meetings the web client has registered (meet_candidates.h).
//
// One folder is read in steps: CURRENT, the manifest (read twice around a
// check that CURRENT still names it), the live tables and logs chosen from a
// second listing, read between two snapshots of their fingerprints
// (meet_leveldb_snapshot.h) that prove nothing moved; each log only up to
// the size it had in the first snapshot, so a record cut off there is the
// end of the data. Every file is opened without following links, regular
// files only, and read with a size cap. A folder whose fingerprint (names
// and sizes of its LevelDB files, and the manifest CURRENT names) is
// unchanged is not read again. Results of all profiles are merged, profile
// after profile; a profile that last showed a meeting and cannot be read now
// keeps the merged result undecided.
//
// Log lines (info, category "GoogleMeetIndexedDBReader") are written when a
// folder's files, outcome, deletions or candidates change, and on every skip.
//
// Never fails towards the caller. Not thread-safe: its owning detector calls
// it from its own strand.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plenum/logging/plenum_logger.h"
#include "plenum/meet/google_meet_indexeddb_scan_result.h"
#include "plenum/meet/meet_candidates.h"
#include "plenum/readers/reader_environment.h"

namespace plenum {

// Names (CURRENT as "CURRENT:<manifest>") and sizes of a folder's LevelDB
// files, sorted by name.
using DirectoryFingerprint = std::vector<std::pair<std::string, std::uint64_t>>;

class GoogleMeetIndexedDBReader {
 public:
  // No file larger than this is read (the folder is then undecided).
  static constexpr std::uint64_t kMaxFileBytes = 256ull << 20;

  explicit GoogleMeetIndexedDBReader(ReaderEnvironment environment);

  // The meetings of the browser whose profiles live in `applicationFolder`
  // (relative to the browser data root, e.g. "chromium"). In test mode no
  // file is read: the test state's meeting, or none when `bundleId` is not
  // the one TEST_TARGET_BUNDLE_ID_REMAP names.
  GoogleMeetIndexedDBScanResult scan(const std::string& applicationFolder, const std::optional<std::string>& bundleId);

  // The same for a browser folder given by its path (the folder holding the
  // profiles, such as "~/.config/chromium"), always from its files.
  GoogleMeetIndexedDBScanResult scanBrowserFolder(const std::filesystem::path& browserFolder);

  // Forgets the cached results (the change log lines are not repeated).
  void resetCache();

  using Scanner = std::function<GoogleMeetIndexedDBScanResult(const std::filesystem::path&)>;
  GoogleMeetIndexedDBScanResult scanIndexedDBPaths(const std::vector<std::filesystem::path>& paths,
                                                   const Scanner& scanner);

  std::optional<GoogleMeetIndexedDBResult> testModeResult() const;
  // The Meet folders of every profile, in name order.
  std::vector<std::filesystem::path> indexedDBPaths(const std::string& applicationFolder) const;
  static std::vector<std::filesystem::path> profileMeetFolders(const std::filesystem::path& browserFolder);
  static std::optional<DirectoryFingerprint> directoryFingerprint(const std::filesystem::path& path);
  // One folder, read afresh.
  GoogleMeetIndexedDBScanResult scanIndexedDB(const std::filesystem::path& path);

  // Called between reading the selected files and fingerprinting them again.
  std::function<void(const std::filesystem::path&)> afterReadingSelectedFilesForTest;

 private:
  struct Cached {
    DirectoryFingerprint fingerprint;
    GoogleMeetIndexedDBScanResult result;
  };
  struct DirSnapshot {
    std::size_t logCount = 0;
    std::size_t ldbCount = 0;
    std::vector<std::string> logNames;
    std::string source;
    bool operator==(const DirSnapshot&) const = default;
  };

  GoogleMeetIndexedDBScanResult skip(const std::string& reason, const std::string& line);
  void reportChanges(const std::string& path, const DirSnapshot& files, const IndexedDBScanResolution& resolution);

  ReaderEnvironment environment_;
  PlenumLogger logger_;
  std::map<std::string, Cached> cache_;
  std::map<std::string, DirSnapshot> lastDirSnapshot_;
  std::map<std::string, std::string> lastScanOutcome_;
  std::map<std::string, std::string> lastScanDiagnostics_;
  std::map<std::string, int> lastCregTombstoneCount_;
  std::map<std::string, std::string> lastCandidateSignature_;
  std::optional<std::string> lastCandidatesIdbPath_;
};

}  // namespace plenum
