#pragma once
// What one scrape tick of a Meet recording tells the core library, decided
// from what the tick read off the Meet windows: the participants (the local
// one flagged as host), their tile rectangles, the host announcement, the
// speaker names of the two audio streams, the roster line of the log, the
// active-speaker detection mode, the active speaker (or the set of them)
// and whether the far side speaks.
//
// decideScrapeTick is pure apart from `state`, which remembers between ticks
// what was reported last so that repeats are not sent again (the detection
// mode and the far-stream flag are sent on every tick). The recorder keeps
// one GoogleMeetScrapeTickState per recording, on its queue.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/meeting.h"
#include "plenum/meet/google_meet_scraper.h"

namespace plenum {

// What the tick read off one Meet window.
struct GoogleMeetWindowScrape {
  GoogleMeetScraper::RosterScrape roster;
  bool popout = false;
  // The window is minimised (asked only under diarization V2).
  bool minimized = false;
  // Another participant's share; not asked while the local user shares.
  std::optional<MixedVideoRect> remoteShare;
};

// The core's diarization feature flags.
struct DiarizationFlags {
  bool v2 = false;
  bool cascade = false;
  bool multichannel = false;
  bool unknown = false;
};

struct GoogleMeetScrapeTickInput {
  std::vector<GoogleMeetWindowScrape> windows;
  // The local user's name as the first window shows it.
  std::optional<std::string> localName;
  // The id of the participant with the host marker.
  std::optional<std::int64_t> hostId;
  bool audioOnly = false;
  bool screensharingLocally = false;
  // Audio-only recordings: whether the computer's output is silent (absent:
  // unknown).
  std::optional<bool> systemOutputSilent;
  DiarizationFlags diarization;
};

struct GoogleMeetScrapeTickState {
  std::optional<MeetingParticipant> localUser;
  std::optional<std::int64_t> lastActiveSpeakerId;
  std::set<std::int64_t> lastAxActiveSpeakerSet;
  std::optional<std::pair<std::int64_t, std::string>> lastHostIsHostUpdate;
  std::optional<std::pair<std::int64_t, std::string>> lastRosterLog;  // visible count, collapsed text
  bool screensharingRemotely = false;
};

struct GoogleMeetScrapeTickActions {
  struct ParticipantUpdate {
    std::int64_t id;
    std::string name;
    bool isHost;
    bool operator==(const ParticipantUpdate&) const = default;
  };
  struct LogLine {
    bool warn;
    std::string text;
    bool operator==(const LogLine&) const = default;
  };

  // Every participant with its host flag (syncParticipants).
  std::vector<std::pair<MeetingParticipant, bool>> participants;
  // The tiles, shares first, then by descending id; absent when audio-only.
  std::optional<std::vector<MixedVideoRect>> rects;
  // on_participant_update calls, in order (metadata "{}").
  std::vector<ParticipantUpdate> hostUpdates;
  std::optional<std::string> hostSpeakerName;
  std::optional<std::string> guestSpeakerName;
  bool resetGuestSpeakerName = false;
  std::optional<LogLine> rosterLine;
  ActiveSpeakerDetectionMode mode = ActiveSpeakerDetectionMode::enabled;
  // handleActiveSpeakerChange, when the outer optional is present.
  std::optional<std::optional<std::int64_t>> activeSpeaker;
  // handleActiveSpeakerSetChange with source 0, when present.
  std::optional<std::set<std::int64_t>> activeSpeakerSet;
  bool farStreamActive = true;
};

GoogleMeetScrapeTickActions decideScrapeTick(const GoogleMeetScrapeTickInput& input, GoogleMeetScrapeTickState& state);

}  // namespace plenum
