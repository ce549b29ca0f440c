#include "plenum/readers/teams_meeting_links.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "base/text.h"
#include "plenum/utils/format.h"

namespace plenum {

base::Result<TeamsIdbScanResult, std::string> scanTeamsIdb(const TeamsIdbScanner& scanner, const std::string& root,
                                                           std::int64_t nowMillis) {
  const auto failed = [] { return base::failure(std::string("teamsIndexedDBSelectedURL: null/undecodable FFI result")); };
  std::vector<char> buffer(TeamsMeetingLinks::kFirstBufferSize, '\0');
  const std::int32_t n = scanner(root.c_str(), 0, nowMillis, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  if (n < 0) return failed();
  if (static_cast<std::size_t>(n) + 1 > buffer.size()) {
    // An answer of INT32_MAX bytes or more cannot be asked for again.
    if (n == INT32_MAX) return failed();
    buffer.assign(static_cast<std::size_t>(n) + 1, '\0');
    const std::int32_t m = scanner(root.c_str(), 0, nowMillis, buffer.data(), n + 1);
    if (m < 0 || m > n) return failed();
  }
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  if (end == buffer.end()) return failed();
  // The answer's bytes as UTF-8 text, ill-formed sequences replaced.
  const std::string answer =
      base::text::decodeUtf8(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
  std::string error;
  auto decoded = decodeTeamsIdbScanResult(answer, error);
  if (!decoded) return base::failure("teamsIndexedDBSelectedURL: parse failed: " + error);
  return std::move(*decoded);
}

namespace {

// The admission of the process's one scan job: while one is held, no other
// is given. It ends when the job has run, or when its queue drops the job
// unrun, so that a scan never stays marked as running for good.
class ScanAdmission {
 public:
  // Null while another job holds its admission.
  static std::shared_ptr<ScanAdmission> admit() {
    Gate& gate = processGate();
    std::lock_guard lock(gate.mutex);
    if (gate.inFlight) return nullptr;
    gate.inFlight = true;
    return std::shared_ptr<ScanAdmission>(new ScanAdmission);
  }
  ScanAdmission(const ScanAdmission&) = delete;
  ScanAdmission& operator=(const ScanAdmission&) = delete;
  ~ScanAdmission() { end(); }

  void end() {
    if (ended_.exchange(true)) return;
    Gate& gate = processGate();
    std::lock_guard lock(gate.mutex);
    gate.inFlight = false;
  }

 private:
  struct Gate {
    std::mutex mutex;
    bool inFlight = false;
  };
  static Gate& processGate() {
    static Gate* gate = new Gate;  // lives as long as the process
    return *gate;
  }
  ScanAdmission() = default;

  std::atomic<bool> ended_{false};
};

}  // namespace

TeamsMeetingLinks::TeamsMeetingLinks(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.environment.logContext, std::string(kPlenumSubsystem), "TeamsMeetingLinks") {}

bool TeamsMeetingLinks::mayRead() const { return !deps_.hasDataAccess || deps_.hasDataAccess(); }

std::filesystem::path TeamsMeetingLinks::dataRoot() const {
  return deps_.dataRoot ? *deps_.dataRoot : browserDataRoot(deps_.environment);
}

std::vector<TeamsFolderTexts> TeamsMeetingLinks::readTexts() const { return readTeamsFolderTexts(teamsIndexedDBFolders(dataRoot())); }

std::pair<std::optional<std::string>, std::optional<std::string>> TeamsMeetingLinks::findTeamsMeetingLinkLegacy() const {
  const auto& env = deps_.environment;
  if (env.isTestMode && env.isTestMode()) {
    const auto state = env.diagnosticState ? env.diagnosticState() : std::nullopt;
    if (!state || !state->teamsLink) return {};
    return {state->teamsLink, "test_mode"};
  }
  if (!mayRead()) return {};
  const auto found = findTeamsLink(readTexts(), env.clock->now());
  if (deps_.linkEvent) deps_.linkEvent(found ? std::optional<std::string>(found->url) : std::nullopt);
  if (!found) return {};
  return {found->url, found->pipeline};
}

TeamsDataSummary TeamsMeetingLinks::summarizeTeamsIndexedDBLogs() const {
  if (!mayRead()) return {};
  return summarizeTeamsTexts(readTexts());
}

void TeamsMeetingLinks::teamsIndexedDBSelectedURL(std::function<void(TeamsIdbScanOutcome)> done) {
  if (!mayRead()) {
    done({std::nullopt, "no_permission"});
    return;
  }
  auto admission = ScanAdmission::admit();
  if (!admission) {
    logger_.warn("teams_idb_scan_skipped reason=previous_scan_still_running");
    done({std::nullopt, "skipped"});
    return;
  }
  // Whichever comes first, the answer or the time-out, answers the caller.
  struct Call {
    std::mutex mutex;
    bool answered = false;
    base::TaskHandle timeout;
    std::function<void(TeamsIdbScanOutcome)> done;
    bool claim() {
      std::lock_guard lock(mutex);
      return !std::exchange(answered, true);
    }
  };
  auto call = std::make_shared<Call>();
  call->done = std::move(done);
  auto logger = logger_;
  {
    std::lock_guard lock(call->mutex);
    call->timeout = deps_.timer->asyncAfter(kScanTimeout, [call, logger] {
      if (!call->claim()) return;
      logger.error("teams_idb_scan_timeout timeout_s=" + std::to_string(kScanTimeout.count()));
      call->done({std::nullopt, "timeout"});
    });
  }
  const std::string root = dataRoot().string();
  const std::int64_t now = currentTimestampMillis(deps_.environment.clock->now());
  deps_.scanQueue->async([call, logger, admission, scanner = deps_.scanner, root, now] {
    std::optional<TeamsIdbScanOutcome::Scan> scan;
    if (auto answer = scanTeamsIdb(scanner, root, now)) {
      scan = TeamsIdbScanOutcome::Scan{std::move(answer->selected), answer->ongoing.value_or(false)};
    } else {
      logger.error(answer.error());
    }
    admission->end();
    if (!call->claim()) return;
    {
      std::lock_guard lock(call->mutex);
      call->timeout.cancel();
    }
    call->done(scan ? TeamsIdbScanOutcome{std::move(scan), "ok"} : TeamsIdbScanOutcome{std::nullopt, "error"});
  });
}

void TeamsMeetingLinks::compare(bool allowStale,
                                std::function<void(std::optional<std::string>, TeamsLinkComparison)> done) {
  const auto [legacyUrl, legacyPipeline] = findTeamsMeetingLinkLegacy();
  TeamsLinkComparison base;
  base.legacyUrl = legacyUrl;
  base.legacyPipeline = legacyUrl ? legacyPipeline : std::nullopt;
  if (legacyUrl) base.legacyIdentity = legacyTeamsIdentity(*legacyUrl);
  const auto& env = deps_.environment;
  if (env.isTestMode && env.isTestMode()) {
    base.result = legacyUrl ? "legacy_only" : "neither";
    base.idbStatus = "test_mode";
    base.cloudHost = urlHost(legacyUrl);
    done(legacyUrl, base);
    return;
  }
  teamsIndexedDBSelectedURL([base, allowStale, done = std::move(done)](TeamsIdbScanOutcome outcome) mutable {
    TeamsLinkComparison c = std::move(base);
    const TeamsIdbSelectedUrl* selected = outcome.scan && outcome.scan->selected ? &*outcome.scan->selected : nullptr;
    if (c.legacyUrl && selected) {
      c.result = c.legacyIdentity && *c.legacyIdentity == selected->identity ? "agree" : "disagree";
    } else {
      c.result = c.legacyUrl ? "legacy_only" : selected ? "idb_only" : "neither";
    }
    if (selected) {
      c.idbUrl = selected->url;
      c.idbIdentity = selected->identity;
      c.idbTier = selected->tier;
      c.idbOngoing = selected->isOngoing;
    }
    c.scanOngoing = outcome.scan && outcome.scan->ongoing;
    c.idbStatus = outcome.status;
    c.cloudHost = c.idbUrl ? urlHost(c.idbUrl) : urlHost(c.legacyUrl);
    std::optional<std::string> chosen = c.legacyUrl;
    if (!chosen && selected && (allowStale || selected->tier != "stale")) chosen = selected->url;
    done(chosen, std::move(c));
  });
}

}  // namespace plenum
