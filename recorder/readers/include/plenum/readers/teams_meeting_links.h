#pragma once
// The Teams meeting link, found along two pipelines and compared:
// - the legacy pipeline searches the Teams web client's stored data with
//   patterns (teams_link_search.h);
// - the IndexedDB pipeline asks a scanner with the core library's calling
//   contract (a root path, flags 0, the time, a zero-filled buffer and its
//   capacity; a negative answer is a failure, else the length of a JSON
//   answer), on its own serial queue, one scan at a time, with a 30-second
//   time-out. A scan still running is told to stop at the time-out and
//   clears its in-flight mark when it ends.
// compare() runs both and prefers the legacy link.
//
// Readers of other programs' data never fail towards the caller: trouble
// becomes an absent link or a status. Thread-safe; callbacks run on the
// scan queue or the time-out's executor.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/executor.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/readers/reader_environment.h"
#include "plenum/readers/teams_link_search.h"

namespace plenum {

struct TeamsIdbSelectedUrl {
  std::string url;
  std::string identity;
  bool viaLiveState = false;
  std::optional<std::string> tier;
  std::optional<bool> isOngoing;
  bool operator==(const TeamsIdbSelectedUrl&) const = default;
};

struct TeamsIdbScanResult {
  std::optional<TeamsIdbSelectedUrl> selected;
  std::optional<bool> ongoing;
  bool operator==(const TeamsIdbScanResult&) const = default;
};

// Decodes the scanner's JSON answer; unknown keys are ignored. On failure
// `error` describes it.
std::optional<TeamsIdbScanResult> decodeTeamsIdbScanResult(std::string_view json, std::string& error);
std::string encodeTeamsIdbScanResult(const TeamsIdbScanResult& result);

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

// The scanner: (root path, flags, now in ms, buffer, capacity, stop request)
// -> the answer's length or a negative failure. A scanner that honours the
// stop request ends early once it is set.
using TeamsIdbScanner =
    std::function<std::int32_t(const std::string&, std::int32_t, std::int64_t, char*, std::int32_t, const std::atomic<bool>&)>;

// Our scanner: reads the Teams web client's IndexedDB folders under the root
// (the browser data root) with the format readers and selects the link the
// patterns find; tier "stale" for a meeting that started more than 12 hours
// before `now`, else "recent".
std::int32_t scanBrowserTeamsData(const std::string& root, std::int32_t flags, std::int64_t nowMillis, char* buffer,
                                  std::int32_t capacity, const std::atomic<bool>& stop);

class TeamsMeetingLinks {
 public:
  struct Dependencies {
    ReaderEnvironment environment;
    // Whether other programs' data may be read (the platform's data-access
    // permission); absent means always.
    std::function<bool()> hasDataAccess;
    TeamsIdbScanner scanner = scanBrowserTeamsData;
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
  struct Gate;
  bool mayRead() const;
  std::vector<TeamsFolderTexts> readTexts() const;

  Dependencies deps_;
  PlenumLogger logger_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace plenum
