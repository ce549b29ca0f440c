#include "plenum/readers/teams_meeting_links.h"

#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

namespace plenum {
namespace {

constexpr auto kStaleAfter = std::chrono::hours(12);

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key, bool& ok) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) ok = false;
  return ok ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}

std::optional<bool> optionalFlag(const nlohmann::json& object, const char* key, bool& ok) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) ok = false;
  return ok ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

// Calls the scanner as the core library is called: an 8192-byte buffer, then
// once more with room for a longer answer. The answer's text, or nothing.
std::optional<std::string> callScanner(const TeamsIdbScanner& scanner, const std::string& root, std::int64_t now,
                                       const std::atomic<bool>& stop) {
  std::vector<char> buffer(TeamsMeetingLinks::kFirstBufferSize, '\0');
  const std::int32_t n = scanner(root, 0, now, buffer.data(), static_cast<std::int32_t>(buffer.size()), stop);
  if (n < 0) return std::nullopt;
  if (static_cast<std::int64_t>(n) + 1 > static_cast<std::int64_t>(buffer.size())) {
    if (n >= INT32_MAX) return std::nullopt;
    buffer.assign(static_cast<std::size_t>(n) + 1, '\0');
    const std::int32_t m = scanner(root, 0, now, buffer.data(), n + 1, stop);
    if (m < 0 || m > n) return std::nullopt;
  }
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  if (end == buffer.end()) return std::nullopt;
  return std::string(buffer.begin(), end);
}

}  // namespace

std::optional<TeamsIdbScanResult> decodeTeamsIdbScanResult(std::string_view json, std::string& error) {
  const auto root = nlohmann::json::parse(json, nullptr, false);
  if (!root.is_object()) {
    error = "the answer is not a JSON object";
    return std::nullopt;
  }
  TeamsIdbScanResult result;
  bool ok = true;
  result.ongoing = optionalFlag(root, "ongoing", ok);
  if (auto it = root.find("selected"); ok && it != root.end() && !it->is_null()) {
    if (!it->is_object()) {
      error = "\"selected\" is not an object";
      return std::nullopt;
    }
    for (const char* key : {"url", "identity", "viaLiveState"}) {
      if (!it->contains(key)) {
        error = std::string("keyNotFound: \"") + key + "\"";
        return std::nullopt;
      }
    }
    const auto& s = *it;
    if (!s["url"].is_string() || !s["identity"].is_string() || !s["viaLiveState"].is_boolean()) ok = false;
    TeamsIdbSelectedUrl selected;
    if (ok) {
      selected.url = s["url"].get<std::string>();
      selected.identity = s["identity"].get<std::string>();
      selected.viaLiveState = s["viaLiveState"].get<bool>();
      selected.tier = optionalText(s, "tier", ok);
      selected.isOngoing = optionalFlag(s, "isOngoing", ok);
    }
    result.selected = std::move(selected);
  }
  if (!ok) {
    error = "a member has the wrong type";
    return std::nullopt;
  }
  return result;
}

std::string encodeTeamsIdbScanResult(const TeamsIdbScanResult& result) {
  nlohmann::json root = nlohmann::json::object();
  if (result.selected) {
    const auto& s = *result.selected;
    root["selected"] = {{"url", s.url}, {"identity", s.identity}, {"viaLiveState", s.viaLiveState}};
    if (s.tier) root["selected"]["tier"] = *s.tier;
    if (s.isOngoing) root["selected"]["isOngoing"] = *s.isOngoing;
  } else {
    root["selected"] = nullptr;
  }
  if (result.ongoing) root["ongoing"] = *result.ongoing;
  return root.dump();
}

std::int32_t scanBrowserTeamsData(const std::string& root, std::int32_t, std::int64_t nowMillis, char* buffer,
                                  std::int32_t capacity, const std::atomic<bool>& stop) {
  const auto texts = readTeamsFolderTexts(teamsIndexedDBFolders(root), &stop);
  if (stop.load()) return -1;
  const base::SystemTime now{std::chrono::milliseconds(nowMillis)};
  TeamsIdbScanResult result;
  if (auto found = findTeamsLink(texts, now)) {
    TeamsIdbSelectedUrl selected;
    selected.url = found->url;
    selected.identity = legacyTeamsIdentity(found->url).value_or(found->url);
    const bool stale = found->startTime.empty() || found->startTime < teamsStartTimeText(now - kStaleAfter);
    selected.tier = stale ? "stale" : "recent";
    result.selected = std::move(selected);
  }
  const std::string json = encodeTeamsIdbScanResult(result);
  if (json.size() >= static_cast<std::size_t>(INT32_MAX)) return -1;
  const auto n = static_cast<std::int32_t>(json.size());
  if (capacity > n) {
    std::memcpy(buffer, json.data(), json.size());
    buffer[n] = '\0';
  }
  return n;
}

struct TeamsMeetingLinks::Gate {
  std::mutex mutex;
  bool inFlight = false;
};

TeamsMeetingLinks::TeamsMeetingLinks(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.environment.logContext, std::string(kPlenumSubsystem), "TeamsMeetingLinks"),
      gate_(std::make_shared<Gate>()) {}

bool TeamsMeetingLinks::mayRead() const { return !deps_.hasDataAccess || deps_.hasDataAccess(); }

std::vector<TeamsFolderTexts> TeamsMeetingLinks::readTexts() const {
  return readTeamsFolderTexts(teamsIndexedDBFolders(browserDataRoot(deps_.environment)));
}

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
  {
    std::lock_guard lock(gate_->mutex);
    if (gate_->inFlight) {
      logger_.warn("teams_idb_scan_skipped reason=previous_scan_still_running");
      done({std::nullopt, "skipped"});
      return;
    }
    gate_->inFlight = true;
  }
  // Whichever comes first, the answer or the time-out, answers the caller.
  struct Call {
    std::mutex mutex;
    bool answered = false;
    std::atomic<bool> stop{false};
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
      call->stop = true;
      logger.error("teams_idb_scan_timeout timeout_s=" + std::to_string(kScanTimeout.count()));
      call->done({std::nullopt, "timeout"});
    });
  }
  const std::string root = browserDataRoot(deps_.environment).string();
  const std::int64_t now = currentTimestampMillis(deps_.environment.clock->now());
  deps_.scanQueue->async([call, logger, gate = gate_, scanner = deps_.scanner, root, now] {
    std::optional<TeamsIdbScanOutcome::Scan> scan;
    if (const auto answer = callScanner(scanner, root, now, call->stop)) {
      std::string error;
      if (auto decoded = decodeTeamsIdbScanResult(*answer, error)) {
        scan = TeamsIdbScanOutcome::Scan{std::move(decoded->selected), decoded->ongoing.value_or(false)};
      } else {
        logger.error("teamsIndexedDBSelectedURL: parse failed: " + error);
      }
    } else {
      logger.error("teamsIndexedDBSelectedURL: null/undecodable FFI result");
    }
    {
      std::lock_guard lock(gate->mutex);
      gate->inFlight = false;
    }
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
