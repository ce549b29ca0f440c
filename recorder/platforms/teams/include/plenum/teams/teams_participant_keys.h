#pragma once
// The keys by which the participants of a Teams call get their ids from the
// recording's id table (KestrelMeetingRecorder::getIdForString with group
// kParticipantsGroup). The local user has a key of its own that no remote
// person's key can equal, so a remote person who is named "Host" is never
// taken for the local user. Remote people are keyed by name, and people who
// share a name in one scrape get one key each: the n-th of a name (n from 2)
// is told apart by its rank. So the same person seen in two windows keeps
// one id, and two people of one name stay two participants.

#include <string>
#include <string_view>
#include <vector>

namespace plenum {

inline constexpr std::string_view kParticipantsGroup = "participants";

// The local user's key.
std::string localUserKey();
// One key per remote name, in the order given (one scrape of one window).
std::vector<std::string> remoteKeys(const std::vector<std::string>& names);

}  // namespace plenum
