#pragma once
// Whether a Google Meet call is live in a browser, and which: the meetings
// the Meet IndexedDB reader found and the Meet call URLs of the browser's
// open tabs must agree. Pure functions; thread-safe.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plenum/meet/google_meet_indexeddb_scan_result.h"
#include "plenum/meet/meet_urls.h"

namespace plenum {

struct MeetWindowResolution {
  GoogleMeetIndexedDBResult idbResult;
  std::string sessionUrl;                  // its canonical Meet URL, open in a tab
  std::set<std::string> sessionMeetUrls;   // every canonical Meet URL of the open tabs
  bool operator==(const MeetWindowResolution&) const = default;
};

class MeetWindowResolver {
 public:
  enum class SuppressReason { chromeNotRunning, noSessionMeetUrl, idbIndeterminate, noRichCregCandidates, urlNotInOpenTabs };

  struct Decision {
    std::variant<MeetWindowResolution, SuppressReason> value;
    static Decision detected(MeetWindowResolution resolution) { return {std::move(resolution)}; }
    static Decision suppressed(SuppressReason reason) { return {reason}; }
    // The resolution of a detected decision.
    const MeetWindowResolution* resolution() const { return std::get_if<MeetWindowResolution>(&value); }
    std::optional<SuppressReason> reason() const;
    // "detected" or "suppressed(<reason>)".
    std::string logText() const;
    bool operator==(const Decision&) const = default;
  };

  // The first rule that applies: the browser not running, no open Meet tab,
  // an undecided scan, no meeting found, else the first meeting (in the
  // scan's order) open in a tab, else "not in open tabs".
  static Decision resolve(const GoogleMeetIndexedDBScanResult& scan, const std::set<std::string>& sessionMeetUrls,
                          bool browserRunning);

  static std::optional<std::string> canonicalMeetUrl(std::string_view url) { return plenum::canonicalMeetUrl(url); }
  static std::vector<std::string> canonicalMeetUrls(const std::vector<std::string>& urls) {
    return plenum::canonicalMeetUrls(urls);
  }
};

std::string_view toString(MeetWindowResolver::SuppressReason reason);
std::optional<MeetWindowResolver::SuppressReason> suppressReasonFromString(std::string_view text);

}  // namespace plenum
