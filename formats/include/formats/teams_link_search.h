#pragma once
// The search for a Teams meeting's join link in the stored data of the Teams
// web client: the decoded values of its IndexedDB folders (one for work and
// school accounts, one for personal accounts, in every browser profile) are
// searched with the patterns below. Values stored as two-byte strings or
// compressed by the browser are decoded first, so they are searched too.
// Every pattern runs with ICU's time and stack limits.
//
// The recorder's Teams link reader and the UI recorder library's probe share
// it. The patterns are compiled once per process. Pure apart from reading
// files; thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace formats {

inline constexpr const char* kTeamsWorkHost = "teams.microsoft.com";
inline constexpr const char* kTeamsPersonalHost = "teams.live.com";

// The IndexedDB folders of the Teams web client under the browser data root
// (<root>/<browser>/<profile>/IndexedDB/https_<host>_0.indexeddb.leveldb),
// profile by profile in listing order, the work folder before the personal one.
std::vector<std::filesystem::path> teamsIndexedDBFolders(const std::filesystem::path& browserRoot);

// The searchable texts of one folder: per stored value its text forms
// (formats::indexedDBValueTexts: the JSON form and the raw serialization as
// Latin-1 and UTF-16) and each of its strings that holds a quote (JSON text
// kept in a string). A folder that cannot be read gives none.
using TeamsFolderTexts = std::vector<std::string>;
std::vector<TeamsFolderTexts> readTeamsFolderTexts(const std::vector<std::filesystem::path>& folders);

struct TeamsLinkFound {
  std::string url;
  std::string pipeline;   // "conversation", "meeting_information" or "skype_teams"
  std::string startTime;  // of the call or meeting the link came from; empty for "skype_teams"
};

// The link of the newest call record, unless a meeting-information record
// started later; else the newest meeting information; else the last skype
// link. A call record whose link is nowhere in its folder falls through to
// the other links; records that start after `now` are ignored. Nothing when
// a pattern does not compile or nothing matches.
std::optional<TeamsLinkFound> findTeamsLink(const std::vector<TeamsFolderTexts>& folders, base::SystemTime now);

// A time as the stored start times are compared: "YYYY-MM-DDTHH:MM:SS.hh", UTC.
std::string teamsStartTimeText(base::SystemTime time);

// At most 5 Teams address prefixes and 5 record types seen, each sorted.
struct TeamsDataSummary {
  std::vector<std::string> urlPrefixes;
  std::vector<std::string> recordTypes;
};
TeamsDataSummary summarizeTeamsTexts(const std::vector<TeamsFolderTexts>& folders);

// The meeting identity of a link: its Teams thread identifier
// ("19:meeting_…@thread.v2"), after percent-decoding, or else the meeting
// number after "/meet/".
std::optional<std::string> legacyTeamsIdentity(const std::string& link);

// The host of a URL, when the text is one and has a host.
std::optional<std::string> urlHost(const std::optional<std::string>& text);

}  // namespace formats
