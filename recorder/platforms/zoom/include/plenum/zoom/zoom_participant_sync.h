#pragma once
// ZoomParticipantSync: the decisions of one participant and active-speaker
// sync of the Zoom in-meeting recorder, from what its scraper read in each
// meeting window, as a plan the recorder carries out:
//
//   - participants of every window in window order (a person seen in two
//     windows is listed twice; the core matches them by id); participants
//     whose id does not fit in 32 bits are dropped, never truncated (a
//     truncated id could merge two people);
//   - tiles cut at the window's toolbar, and the tiles of captured windows
//     with video on, sent with a remote share's rectangle (screens first,
//     then by id, highest first); none in an audio-only recording, where
//     every participant is reported with video off;
//   - the local user: the participant named exactly like the local name
//     (trimmed), else the only one whose name continues it with " (" or
//     " -", else a synthetic participant with the recording's id of that
//     name; the host's name, and the host announcement (once per change,
//     the previous host first withdrawn) when diarization or multichannel
//     diarization is on;
//   - the far stream: active with more than one participant, unless an
//     audio-only recording's output is silent;
//   - the guest's name with one or two participants;
//   - the speaker-detection mode and the active speaker (or set of
//     speakers with diarization).
//
// The microphone is not switched here: the mute sync alone decides it each
// tick, so two readings never fight over it.
//
// Keeps what later runs compare against (last host, last speaker, last set
// of speakers). Not thread-safe: the recorder runs it on its strand.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/meeting.h"
#include "plenum/core/mixed_video_rect.h"
#include "plenum/frame/active_speaker_choice.h"

namespace plenum {

// What the scraper saw in one meeting window.
struct ZoomWindowScan {
  std::vector<MeetingParticipant> participants;
  bool minimized = false;
  // Where the toolbar begins, as a fraction of the window's height.
  std::optional<double> toolbarTop;
  // The window is one of those whose video is captured.
  bool captured = false;
  // A remote share's view: its frame as fractions of the window's, and the
  // window's own aspect ratio.
  std::optional<MixedVideoRect> share;
  // The main window while floating or dialog windows exist beside it: a
  // share seen here has a window of its own.
  bool mainBesideOthers = false;
};

struct ZoomSyncInput {
  std::vector<ZoomWindowScan> windows;
  std::optional<std::string> localName;
  // The client shows the local user unmuted.
  bool unmuted = false;
  bool audioOnly = false;
  // Audio-only recordings: the computer's output is silent (true), audible
  // (false) or cannot be read (nullopt).
  std::optional<bool> outputSilent;
};

struct ZoomSyncFlags {
  bool diarizationV2 = false;
  bool diarizationCascade = false;
  bool diarizationMultichannel = false;
  bool diarizationUnknown = false;
  bool diarization() const { return diarizationV2 || diarizationCascade; }
};

struct ZoomHostUpdate {
  std::int64_t id = 0;
  std::string name;
  bool isHost = false;
  bool operator==(const ZoomHostUpdate&) const = default;
};

struct ZoomSyncPlan {
  // Each participant with whether it is the local user.
  std::vector<std::pair<MeetingParticipant, bool>> participants;
  // Unset in audio-only recordings.
  std::optional<std::vector<MixedVideoRect>> rects;
  bool farStreamActive = false;
  bool screensharingRemotely = false;
  // The index of the window that shows a remote share on its own.
  std::optional<std::size_t> dedicatedShareWindow;
  std::optional<MeetingParticipant> localUser;
  std::vector<ZoomHostUpdate> hostUpdates;
  std::optional<std::string> guestName;
  ActiveSpeakerDetectionMode mode = ActiveSpeakerDetectionMode::enabled;
  // Set: handleActiveSpeakerChange with its value (none included).
  std::optional<std::optional<std::int64_t>> speaker;
  // Set: handleActiveSpeakerSetChange(0, ids).
  std::optional<std::set<std::int64_t>> speakerSet;
  bool resetSpeakerDedupe = false;
  // Participants dropped for an id outside 32 bits.
  std::size_t dropped = 0;
};

class ZoomParticipantSync {
 public:
  using IdSource = std::function<std::int64_t(const std::string& group, const std::string& text)>;
  // The best guess among several speakers (the meeting recorder's).
  using SpeakerGuess = plenum::SpeakerGuess;

  ZoomParticipantSync(IdSource ids, SpeakerGuess guess);

  ZoomSyncPlan run(const ZoomSyncInput& input, const ZoomSyncFlags& flags);

 private:
  const IdSource ids_;
  const SpeakerGuess guess_;
  std::optional<std::pair<std::int64_t, std::string>> lastHost_;
  std::optional<std::int64_t> lastActiveSpeakerId_;
  std::set<std::int64_t> lastSpeakerSet_;
};

}  // namespace plenum
