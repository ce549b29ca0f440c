#include "plenum/meet/google_meet_scrape_tick.h"

#include <algorithm>
#include <map>

#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/frame/active_speaker_choice.h"

namespace plenum {

namespace {

// Tiles with the same id merged into the larger one (the first on a tie),
// then the remote share.
std::vector<MixedVideoRect> mergedRects(const std::vector<MeetingParticipant>& participants,
                                        const std::optional<MixedVideoRect>& remoteShare) {
  std::vector<MixedVideoRect> rects;
  for (const auto& participant : participants) {
    if (!participant.mixedRect) continue;
    const auto& rect = *participant.mixedRect;
    auto same = std::find_if(rects.begin(), rects.end(), [&](const MixedVideoRect& r) { return r.id == rect.id; });
    if (same == rects.end()) {
      rects.push_back(rect);
    } else if (rect.area() > same->area()) {
      *same = rect;
    }
  }
  if (remoteShare) rects.push_back(*remoteShare);
  return rects;
}

const MeetingParticipant* firstNamed(const std::vector<MeetingParticipant>& participants, const std::string& name) {
  for (const auto& participant : participants) {
    if (participant.name == name) return &participant;
  }
  return nullptr;
}

const MeetingParticipant* firstSpeaking(const std::vector<MeetingParticipant>& participants) {
  for (const auto& participant : participants) {
    if (participant.isActiveSpeaker) return &participant;
  }
  return nullptr;
}

}  // namespace

GoogleMeetScrapeTickActions decideScrapeTick(const GoogleMeetScrapeTickInput& input, GoogleMeetScrapeTickState& state) {
  GoogleMeetScrapeTickActions actions;
  const auto& flags = input.diarization;

  // Per window: the roster, the overflow count and the remote share.
  std::vector<MeetingParticipant> participants;
  std::int64_t collapsedTotal = 0;
  bool probeFailed = false;
  std::optional<MixedVideoRect> remoteRect;
  for (const auto& window : input.windows) {
    if (window.roster.collapsed) {
      collapsedTotal += *window.roster.collapsed;
    } else if (window.popout) {
      probeFailed = true;
    }
    for (auto participant : window.roster.participants) {
      if (flags.v2 && window.minimized) participant.isActiveSpeaker = false;
      participants.push_back(std::move(participant));
    }
    if (input.screensharingLocally || !window.remoteShare) {
      state.screensharingRemotely = false;
    } else {
      state.screensharingRemotely = true;
      remoteRect = window.remoteShare;
    }
  }
  auto rects = mergedRects(participants, remoteRect);
  if (input.audioOnly) {
    for (auto& participant : participants) participant.videoOn = false;
  }

  // The local participant, flagged as host.
  const MeetingParticipant* local = nullptr;
  if (participants.size() == 1) {
    local = &participants.front();
  } else if (input.localName) {
    local = firstNamed(participants, *input.localName);
  }
  for (const auto& participant : participants) {
    actions.participants.emplace_back(participant, local && local->id == participant.id);
  }
  if (!input.audioOnly) {
    std::stable_sort(rects.begin(), rects.end(), [](const MixedVideoRect& a, const MixedVideoRect& b) {
      if (a.screen != b.screen) return a.screen;
      return !a.screen && a.id > b.id;
    });
    actions.rects = std::move(rects);
  }

  // The host announcement under diarization.
  const bool anyDiarization = flags.v2 || flags.cascade || flags.multichannel;
  if (anyDiarization && local) {
    const std::pair<std::int64_t, std::string> host{local->id, local->name};
    if (state.lastHostIsHostUpdate != host) {
      if (state.lastHostIsHostUpdate && state.lastHostIsHostUpdate->first != local->id) {
        actions.hostUpdates.push_back({state.lastHostIsHostUpdate->first, state.lastHostIsHostUpdate->second, false});
      }
      actions.hostUpdates.push_back({local->id, local->name, true});
      state.lastHostIsHostUpdate = host;
    }
  }

  // Counts.
  const auto visible = static_cast<std::int64_t>(participants.size());
  const std::int64_t total = visible + collapsedTotal;
  const bool lone = visible == 1 && collapsedTotal > 0;
  const bool multi = visible != 1 && total > 2;

  // The speaker names of the microphone (host) and meeting (guest) streams.
  if (input.localName) {
    if (const auto* named = firstNamed(participants, *input.localName)) state.localUser = *named;
    actions.hostSpeakerName = *input.localName;
  }
  if (visible == 2 && total == 2 && !probeFailed && input.localName) {
    for (const auto& participant : participants) {
      if (participant.name != *input.localName) {
        actions.guestSpeakerName = participant.name;
        break;
      }
    }
  } else if (total >= 3) {
    actions.resetGuestSpeakerName = true;
  }

  // The roster line, written when the visible count or the overflow changes.
  const std::string collapsedText = probeFailed ? "probe-failed" : std::to_string(collapsedTotal);
  const std::pair<std::int64_t, std::string> rosterLog{visible, collapsedText};
  if (state.lastRosterLog != rosterLog) {
    actions.rosterLine = GoogleMeetScrapeTickActions::LogLine{
        probeFailed, "Roster size: visible=" + std::to_string(visible) + " collapsed=" + collapsedText +
                         " total=" + std::to_string(total) + " vad=" + (multi ? "false" : "true") +
                         (lone ? " (lone tile)" : "")};
    state.lastRosterLog = rosterLog;
  }

  // The active speaker.
  const bool setLogic = flags.v2 || flags.cascade;
  const MeetingParticipant* speaking = firstSpeaking(participants);
  if (setLogic && multi) {
    actions.mode = ActiveSpeakerDetectionMode::enabledHostOnly;
    const auto speakers = speakingIds(participants);
    const auto change =
        chooseActiveSpeaker(speakers, flags.unknown, state.lastActiveSpeakerId, state.lastAxActiveSpeakerSet);
    if (change.speakerChanged) actions.activeSpeaker = change.speaker;
    if (change.speakingChanged) actions.activeSpeakerSet = speakers;
  } else if (setLogic) {
    actions.mode = ActiveSpeakerDetectionMode::enabled;
    actions.activeSpeaker = std::optional<std::int64_t>();
    if (forgetActiveSpeaker(state.lastActiveSpeakerId, state.lastAxActiveSpeakerSet).speakingChanged) {
      actions.activeSpeakerSet = std::set<std::int64_t>();
    }
  } else if (multi) {
    actions.mode = ActiveSpeakerDetectionMode::disabled;
    actions.activeSpeaker = speaking ? std::optional<std::int64_t>(speaking->id) : std::nullopt;
  } else {
    actions.mode = ActiveSpeakerDetectionMode::enabled;
    actions.activeSpeaker = std::optional<std::int64_t>();
  }

  // Whether someone other than the local side speaks.
  if (input.audioOnly && input.systemOutputSilent == true) {
    actions.farStreamActive = false;
  } else if (participants.size() >= 2 && speaking) {
    actions.farStreamActive = !input.hostId || speaking->id != *input.hostId;
  } else {
    actions.farStreamActive = true;
  }
  return actions;
}

}  // namespace plenum
