#pragma once
// TeamsRosterSync: one pass of a Teams recording's participant, tile and
// active-speaker sync. Every meeting window's roster is scraped (a window
// that shows nobody stands for the local user), each participant is kept
// once (the first window that shows them wins), and the core is told who is
// there, where their tiles lie, who the host is and who speaks:
//
//   - with two participants or fewer the core detects the speaker itself;
//     with three or more the scraped speaker is handed over (one at a time,
//     or as the speaking set when diarization is on), and only changes;
//   - the local user is reported as host (again only when it changes, and
//     only when diarization asks for it); a scraped name of "Host" (the
//     name is unknown) never becomes the host's speaker name;
//   - the far stream counts as active with more than one participant, but
//     not for an audio-only recording while the computer's output is silent.
//
// The local user's stand-in entry is keyed apart from every remote person
// (teams_participant_keys.h), so a remote person named "Host" is not merged
// into the local user.
//
// Not thread-safe: it lives on its recorder's strand.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plenum/core/meeting.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/teams/teams_call_scrapes.h"

namespace platform {
class OutputVolume;
}

namespace plenum {

class KestrelBridge;
class KestrelMeetingRecorder;

class TeamsRosterSync {
 public:
  // `output`: the computer's sound output; null when it cannot be read.
  TeamsRosterSync(PlenumLogger logger, std::shared_ptr<platform::OutputVolume> output);

  // One pass over `windows`; returns whether the last window shows a remote
  // participant's share.
  bool sync(const TeamsCallScrapes::Elements& windows, TeamsCallScrapes& scrapes, KestrelMeetingRecorder& recorder,
            KestrelBridge& bridge, bool audioOnly);

  // The participant last scraped as the local user.
  const std::optional<MeetingParticipant>& localUser() const { return localUser_; }

 private:
  using Entries = std::vector<std::pair<MeetingParticipant, bool>>;

  void reportHost(const MeetingParticipant& host, KestrelMeetingRecorder& recorder, KestrelBridge& bridge,
                  bool diarization);
  void syncSpeakerWithDiarization(std::size_t count, const std::set<std::int64_t>& speaking,
                                  KestrelMeetingRecorder& recorder, KestrelBridge& bridge);
  void syncSpeaker(std::size_t count, const std::set<std::int64_t>& speaking, KestrelMeetingRecorder& recorder,
                   KestrelBridge& bridge);

  const PlenumLogger logger_;
  const std::shared_ptr<platform::OutputVolume> output_;
  std::set<std::int64_t> activeSpeakers_;
  std::optional<std::int64_t> lastActiveSpeakerId_;
  std::set<std::int64_t> lastAxActiveSpeakerSet_;
  std::optional<MeetingParticipant> localUser_;
  std::optional<bool> lastSystemOutputVolumeZero_;
  std::optional<std::pair<std::int64_t, std::string>> lastHostIsHostUpdate_;
};

}  // namespace plenum
