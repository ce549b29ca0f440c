#include "plenum/meet/meet_window_resolver.h"

#include <array>
#include <utility>

#include "plenum/meet/meet_candidates.h"

namespace plenum {

namespace {

using Reason = MeetWindowResolver::SuppressReason;

constexpr std::array<std::pair<Reason, std::string_view>, 5> kReasons{{
    {Reason::chromeNotRunning, "chromeNotRunning"},
    {Reason::noSessionMeetUrl, "noSessionMeetUrl"},
    {Reason::idbIndeterminate, "idbIndeterminate"},
    {Reason::noRichCregCandidates, "noRichCregCandidates"},
    {Reason::urlNotInOpenTabs, "urlNotInOpenTabs"},
}};

}  // namespace

std::string_view toString(Reason reason) {
  for (const auto& [value, text] : kReasons) {
    if (value == reason) return text;
  }
  return "";
}

std::optional<Reason> suppressReasonFromString(std::string_view text) {
  for (const auto& [value, name] : kReasons) {
    if (name == text) return value;
  }
  return std::nullopt;
}

std::optional<Reason> MeetWindowResolver::Decision::reason() const {
  if (const auto* reason = std::get_if<Reason>(&value)) return *reason;
  return std::nullopt;
}

std::string MeetWindowResolver::Decision::logText() const {
  if (resolution()) return "detected";
  return "suppressed(" + std::string(toString(*reason())) + ")";
}

MeetWindowResolver::Decision MeetWindowResolver::resolve(const GoogleMeetIndexedDBScanResult& scan,
                                                         const std::set<std::string>& sessionMeetUrls,
                                                         bool browserRunning) {
  if (!browserRunning) return Decision::suppressed(Reason::chromeNotRunning);
  if (sessionMeetUrls.empty()) return Decision::suppressed(Reason::noSessionMeetUrl);
  if (scan.isIndeterminate()) return Decision::suppressed(Reason::idbIndeterminate);
  if (scan.candidates.empty()) return Decision::suppressed(Reason::noRichCregCandidates);
  for (const auto& candidate : scan.candidates) {
    auto url = meetingUrl(candidate);
    if (sessionMeetUrls.count(url)) return Decision::detected({candidate, std::move(url), sessionMeetUrls});
  }
  return Decision::suppressed(Reason::urlNotInOpenTabs);
}

}  // namespace plenum
