#include "plenum/teams/teams_roster_sync.h"

#include <algorithm>
#include <iterator>

#include "plenum/accessibility/system_readers.h"
#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/frame/active_speaker_choice.h"
#include "plenum/teams/teams_participant_keys.h"

namespace plenum {
namespace {

constexpr const char* kUnknownName = "Host";

}  // namespace

TeamsRosterSync::TeamsRosterSync(PlenumLogger logger, std::shared_ptr<platform::OutputVolume> output)
    : logger_(std::move(logger)), output_(std::move(output)) {}

bool TeamsRosterSync::sync(const TeamsCallScrapes::Elements& windows, TeamsCallScrapes& scrapes,
                           KestrelMeetingRecorder& recorder, KestrelBridge& bridge, bool audioOnly) {
  logger_.debug("Syncing client frames and active speaker");
  Entries scraped;
  std::optional<MixedVideoRect> remoteRect;
  bool anyCompact = false;
  for (const auto& window : windows) {
    auto entries = scrapes.scrapeMeetingParticipants(window);
    if (entries.empty()) {
      MeetingParticipant me;
      me.id = recorder.getIdForString(std::string(kParticipantsGroup), localUserKey());
      me.name = localUser_ ? localUser_->name : kUnknownName;
      me.uniqueId = me.name;
      me.audioOn = !scrapes.isCurrentUserMuted(window);
      entries.emplace_back(std::move(me), true);
    }
    std::move(entries.begin(), entries.end(), std::back_inserter(scraped));
    remoteRect = scrapes.getRemoteScreenShareRect(window);
    anyCompact = anyCompact || scrapes.isWindowCompact(window);
  }

  Entries kept;
  std::set<std::int64_t> seen;
  for (auto& entry : scraped) {
    if (seen.insert(entry.first.id).second) kept.push_back(std::move(entry));
  }
  const std::size_t count = kept.size();

  const bool volumeZero =
      output_ && updateVolumeZeroState(*output_, logger_, lastSystemOutputVolumeZero_).value_or(false);
  bridge.is_far_stream_active(audioOnly && volumeZero ? false : count > 1);
  recorder.syncParticipants(kept);

  if (!audioOnly) {
    std::vector<MixedVideoRect> rects;
    if (!anyCompact) {
      for (const auto& [participant, isHost] : kept) {
        if (participant.mixedRect) rects.push_back(*participant.mixedRect);
      }
    }
    if (remoteRect) rects.push_back(*remoteRect);
    std::stable_sort(rects.begin(), rects.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    recorder.setMixedVideoRects(rects);
  }

  const bool diarization =
      KestrelMeetingRecorder::isDiarizationV2Enabled() || KestrelMeetingRecorder::isDiarizationCascadeEnabled();
  for (const auto& [participant, isHost] : kept) {
    if (isHost) {
      reportHost(participant, recorder, bridge, diarization);
    } else if (count <= 2) {
      recorder.updateGuestSpeakerName(participant.name);
    }
  }

  std::set<std::int64_t> speaking;
  for (const auto& [participant, isHost] : kept) {
    if (participant.isActiveSpeaker) speaking.insert(participant.id);
  }
  if (diarization) {
    syncSpeakerWithDiarization(count, speaking, recorder, bridge);
  } else {
    syncSpeaker(count, speaking, recorder, bridge);
  }
  return remoteRect.has_value();
}

void TeamsRosterSync::reportHost(const MeetingParticipant& host, KestrelMeetingRecorder& recorder,
                                 KestrelBridge& bridge, bool diarization) {
  localUser_ = host;
  if (diarization || KestrelMeetingRecorder::isDiarizationMultichannelEnabled()) {
    const std::pair<std::int64_t, std::string> current{host.id, host.name};
    if (lastHostIsHostUpdate_ != current) {
      if (lastHostIsHostUpdate_ && lastHostIsHostUpdate_->first != host.id) {
        bridge.on_participant_update(static_cast<std::int32_t>(lastHostIsHostUpdate_->first),
                                     lastHostIsHostUpdate_->second, false, "{}");
      }
      bridge.on_participant_update(static_cast<std::int32_t>(host.id), host.name, true, "{}");
      lastHostIsHostUpdate_ = current;
    }
  }
  if (host.name != kUnknownName) recorder.updateHostSpeakerName(host.name);
}

void TeamsRosterSync::syncSpeakerWithDiarization(std::size_t count, const std::set<std::int64_t>& speaking,
                                                 KestrelMeetingRecorder& recorder, KestrelBridge& bridge) {
  bridge.on_set_active_speaker_detection_mode(count <= 2 ? ActiveSpeakerDetectionMode::enabled
                                                         : ActiveSpeakerDetectionMode::enabledHostOnly);
  const auto change = count < 3 ? forgetActiveSpeaker(lastActiveSpeakerId_, lastAxActiveSpeakerSet_)
                                 : chooseActiveSpeaker(speaking, KestrelMeetingRecorder::isDiarizationUnknownEnabled(),
                                                       lastActiveSpeakerId_, lastAxActiveSpeakerSet_);
  if (change.speakerChanged) recorder.handleActiveSpeakerChange(change.speaker);
  if (change.speakingChanged) recorder.handleActiveSpeakerSetChange(0, lastAxActiveSpeakerSet_);
}

void TeamsRosterSync::syncSpeaker(std::size_t count, const std::set<std::int64_t>& speaking,
                                  KestrelMeetingRecorder& recorder, KestrelBridge& bridge) {
  const bool handOver = count >= 3;
  if (handOver) {
    bridge.on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::disabled);
  } else {
    bridge.on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::enabled);
    recorder.handleActiveSpeakerChange(std::nullopt);
  }
  if (!localUser_) return;
  const std::int64_t me = localUser_->id;
  if (!lastActiveSpeakerId_) {
    if (handOver) recorder.handleActiveSpeakerChange(me);
    lastActiveSpeakerId_ = me;
    return;
  }
  std::optional<std::int64_t> next;
  if (!speaking.empty()) {
    std::set<std::int64_t> newcomers;
    std::set_difference(speaking.begin(), speaking.end(), activeSpeakers_.begin(), activeSpeakers_.end(),
                        std::inserter(newcomers, newcomers.end()));
    if (!newcomers.empty()) {
      next = *newcomers.begin();
    } else if (!speaking.contains(*lastActiveSpeakerId_)) {
      next = *speaking.begin();
    }
  } else if (me != *lastActiveSpeakerId_) {
    next = me;
  }
  if (next) {
    if (handOver) recorder.handleActiveSpeakerChange(next);
    lastActiveSpeakerId_ = next;
  }
  activeSpeakers_ = speaking;
}

}  // namespace plenum
