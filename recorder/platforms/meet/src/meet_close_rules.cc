#include "plenum/meet/meet_close_rules.h"

#include <algorithm>

#include "plenum/meet/meet_candidates.h"
#include "plenum/meet/meet_urls.h"

namespace plenum {
namespace {

using Reason = MeetWindowResolver::SuppressReason;

std::string counted(std::int64_t n, Reason reason) {
  return "(nilPolls=" + std::to_string(n) + ", reason=" + std::string(toString(reason)) + ")";
}

bool tabsLostTheAddress(Reason reason) { return reason == Reason::noSessionMeetUrl || reason == Reason::urlNotInOpenTabs; }

}  // namespace

MeetCloseVerdict decideMeetClose(Reason reason, std::int64_t nilPolls, const std::optional<std::string>& meetingUrl,
                                 const MeetCloseSignals& signals) {
  MeetCloseVerdict verdict{MeetCloseVerdict::Action::keep, nilPolls, {}};
  if (const auto code = meetingUrl ? extractMeetingCode(*meetingUrl) : std::nullopt) {
    for (const auto& url : signals.afterCallUrls()) {
      if (extractMeetingCode(url) == code) {
        verdict.action = MeetCloseVerdict::Action::closeAtOnce;
        verdict.lines.push_back("Quick-exit: after-call screen for recorded meeting (code=" + *code +
                                ") detected; closing immediately without nil-poll grace");
        return verdict;
      }
    }
  }
  const std::string threshold = std::to_string(kMeetNilPollThreshold);
  if (reason == Reason::idbIndeterminate) {
    if (nilPolls >= 1) {
      verdict.lines.push_back("MeetResolver indeterminate during close grace; preserving nil poll count (" +
                              std::to_string(nilPolls) + "/" + threshold + ")");
    }
    return verdict;
  }
  const std::int64_t n = verdict.nilPolls = nilPolls + 1;
  if (n < kMeetNilPollThreshold) {
    verdict.lines.push_back("MeetResolver suppressed (" + std::to_string(n) + "/" + threshold +
                            ") reason=" + std::string(toString(reason)) + ", deferring close");
    return verdict;
  }
  if (tabsLostTheAddress(reason) && signals.sessionRotationVeto()) {
    verdict.lines.push_back(
        "Session file rotated away from the detected meet URL but IndexedDB still shows it live; suppressing close " +
        counted(n, reason));
    return verdict;
  }
  if (reason == Reason::noSessionMeetUrl && signals.visibleActiveWindow()) {
    verdict.lines.push_back(
        "noSessionMeetUrl but fresh AX poll found a visible active Meet window; suppressing close " + counted(n, reason));
    return verdict;
  }
  if (tabsLostTheAddress(reason) && signals.microphoneHolds()) {
    verdict.lines.push_back("Session meet URL missing but browser mic still in use; suppressing close " +
                            counted(n, reason));
    return verdict;
  }
  verdict.action = MeetCloseVerdict::Action::close;
  verdict.lines.push_back("Closing meeting after " + std::to_string(n) +
                          " consecutive non-detect polls; reason=" + std::string(toString(reason)));
  return verdict;
}

bool sessionFilesRotatedAway(const std::string& detectedUrl, const ChromeSessionSnapshot& snapshot,
                             const std::set<std::string>& rememberedPaths, const GoogleMeetIndexedDBScanResult& scan) {
  bool rotated = snapshot.readFailed;
  if (!rotated && !rememberedPaths.empty()) {
    const auto paths = snapshot.filePaths();
    rotated = std::none_of(rememberedPaths.begin(), rememberedPaths.end(),
                           [&](const std::string& path) { return paths.count(path) > 0; });
  }
  if (!rotated || scan.isIndeterminate()) return false;
  return std::any_of(scan.candidates.begin(), scan.candidates.end(),
                     [&](const auto& candidate) { return meetingUrl(candidate) == detectedUrl; });
}

}  // namespace plenum
