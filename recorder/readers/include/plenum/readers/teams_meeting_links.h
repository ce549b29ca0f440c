#pragma once
// The Teams meeting link, found along two pipelines and compared:
// - the legacy pipeline searches the Teams web client's stored data with
//   patterns (teams_link_search.h);
// - the IndexedDB pipeline asks the core library (kestrel_teams_idb_scan)
//   with its calling contract (the data root, flags 0, the time, a
//   zero-filled buffer and its capacity; a negative answer is a failure,
//   else the length of a JSON answer, read as UTF-8 with ill-formed bytes
//   replaced), on the given serial queue, with a 30-second time-out. One
//   scan runs at a time in the whole process, whichever browser asks: a
//   call while one runs is "skipped". A scan that outlives its time-out
//   keeps running and clears its in-flight mark when it ends.
// compare() runs both and prefers the legacy link.
//
// Readers of other programs' data never fail towards the caller: trouble
// becomes an absent link or a status. Thread-safe; callbacks run on the
// scan queue or the time-out's executor.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/executor.h"
#include "base/result.h"
#include "formats/teams_idb_scan_result.h"
#include "kestrel/kestrel.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/readers/reader_environment.h"
#include "plenum/readers/teams_link_search.h"

namespace plenum {

using formats::decodeTeamsIdbScanResult;
using formats::TeamsIdbScanResult;
using formats::TeamsIdbSelectedUrl;

struct TeamsIdbScanOutcome {
  struct Scan {
    std::optional<TeamsIdbSelectedUrl> selected;
    bool ongoing = false;
    bool operator==(const Scan&) const = default;
  };
  std::optional<Scan> scan;
  std::string status;  // "ok", "error", "timeout", "skipped" or "no_permission"
  bool operator==(const TeamsIdbScanOutcome&) const = default;
};

struct TeamsLinkComparison {
  std::string result;  // "agree", "disagree", "legacy_only", "idb_only" or "neither"
  std::optional<std::string> legacyUrl;
  std::optional<std::string> idbUrl;
  std::optional<std::string> legacyIdentity;
  std::optional<std::string> idbIdentity;
  std::optional<std::string> idbTier;
  std::optional<bool> idbOngoing;
  bool scanOngoing = false;
  std::string idbStatus;
  std::optional<std::string> cloudHost;
  std::optional<std::string> legacyPipeline;
  bool operator==(const TeamsLinkComparison&) const = default;
};

// The scanner, with the core library's signature: (root path, flags, now in
// ms, buffer, capacity) -> the answer's length or a negative failure.
using TeamsIdbScanner = std::function<std::int32_t(const char*, std::int32_t, std::int64_t, char*, std::int32_t)>;

// One scan by the core library's calling contract: a zero-filled buffer of
// TeamsMeetingLinks::kFirstBufferSize bytes, then, when the answer needs
// more room, once more with room for it and its NUL. The decoded answer, or
// the failure as the pipeline logs it ("teamsIndexedDBSelectedURL:
// null/undecodable FFI result", "teamsIndexedDBSelectedURL: parse failed: ...").
// The answer's bytes are read as UTF-8, each ill-formed sequence as U+FFFD.
base::Result<TeamsIdbScanResult, std::string> scanTeamsIdb(const TeamsIdbScanner& scanner, const std::string& root,
                                                           std::int64_t nowMillis);

class TeamsMeetingLinks {
 public:
  struct Dependencies {
    ReaderEnvironment environment;
    // Whether other programs' data may be read (the platform's data-access
    // permission); absent means always.
    std::function<bool()> hasDataAccess;
    // The core library's entry point; tests give their own.
    TeamsIdbScanner scanner = kestrel_teams_idb_scan;
    // The folder both pipelines read; absent: the browser data root.
    std::optional<std::filesystem::path> dataRoot;
    std::shared_ptr<base::Executor> scanQueue;  // serial
    std::shared_ptr<base::Executor> timer;      // times the 30-second limit
    // Receives the legacy pipeline's result ("teams_link_found" with the
    // link, or "teams_link_not_found" with none); optional.
    std::function<void(const std::optional<std::string>&)> linkEvent;
  };

  explicit TeamsMeetingLinks(Dependencies dependencies);

  // (link, pipeline), both absent together. Blocks while it reads.
  std::pair<std::optional<std::string>, std::optional<std::string>> findTeamsMeetingLinkLegacy() const;

  void teamsIndexedDBSelectedURL(std::function<void(TeamsIdbScanOutcome)> done);

  // (selected link, comparison).
  void compare(bool allowStale, std::function<void(std::optional<std::string>, TeamsLinkComparison)> done);

  TeamsDataSummary summarizeTeamsIndexedDBLogs() const;

  static constexpr auto kScanTimeout = std::chrono::seconds(30);
  static constexpr std::int32_t kFirstBufferSize = 8192;

 private:
  bool mayRead() const;
  std::filesystem::path dataRoot() const;
  std::vector<TeamsFolderTexts> readTexts() const;

  Dependencies deps_;
  PlenumLogger logger_;
};

}  // namespace plenum
