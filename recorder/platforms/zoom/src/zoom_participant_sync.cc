#include "plenum/zoom/zoom_participant_sync.h"

#include <algorithm>
#include <limits>

#include "plenum/frame/active_speaker_choice.h"

namespace plenum {
namespace {

bool fitsIn32Bits(std::int64_t id) {
  return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

std::string trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Tiles that reach into the toolbar end where it begins.
void cutAtToolbar(std::vector<MeetingParticipant>& participants, double top) {
  for (auto& participant : participants) {
    auto& rect = participant.mixedRect;
    if (rect && !rect->screen && rect->y < top && top < rect->y + rect->height) rect->height = top - rect->y;
  }
}

enum class LocalUserMatch { seen, added, unidentified };

struct LocalUser {
  LocalUserMatch match = LocalUserMatch::unidentified;
  std::int64_t id = 0;
};

}  // namespace

ZoomParticipantSync::ZoomParticipantSync(IdSource ids, SpeakerGuess guess)
    : ids_(std::move(ids)), guess_(std::move(guess)) {}

ZoomSyncPlan ZoomParticipantSync::run(const ZoomSyncInput& input, const ZoomSyncFlags& flags) {
  ZoomSyncPlan plan;
  std::vector<MeetingParticipant> participants;
  std::vector<MixedVideoRect> rects;
  std::optional<MixedVideoRect> shareRect;

  for (std::size_t index = 0; index < input.windows.size(); ++index) {
    const ZoomWindowScan& window = input.windows[index];
    std::vector<MeetingParticipant> found;
    for (const auto& participant : window.participants) {
      if (fitsIn32Bits(participant.id)) {
        found.push_back(participant);
      } else {
        ++plan.dropped;
      }
    }
    if (flags.diarization() && window.minimized) {
      for (auto& participant : found) participant.isActiveSpeaker = false;
    }
    if (window.toolbarTop) cutAtToolbar(found, *window.toolbarTop);
    if (window.captured) {
      for (const auto& participant : found) {
        if (participant.videoOn && participant.mixedRect) rects.push_back(*participant.mixedRect);
      }
    }
    participants.insert(participants.end(), found.begin(), found.end());
    if (window.share) {
      plan.screensharingRemotely = true;
      if (window.mainBesideOthers) {
        plan.dedicatedShareWindow = index;
      } else {
        shareRect = window.share;
      }
    }
  }

  // The local user.
  LocalUser local;
  const std::string localName = input.localName ? trimmed(*input.localName) : std::string();
  if (!localName.empty()) {
    auto exact = std::find_if(participants.begin(), participants.end(),
                              [&](const MeetingParticipant& p) { return trimmed(p.name) == localName; });
    if (exact != participants.end()) {
      local = {LocalUserMatch::seen, exact->id};
    } else {
      const MeetingParticipant* continued = nullptr;
      int continuations = 0;
      for (const auto& participant : participants) {
        const std::string name = trimmed(participant.name);
        if (name.rfind(localName, 0) != 0) continue;
        const std::string rest = name.substr(localName.size());
        if (rest.rfind(" (", 0) == 0 || rest.rfind(" -", 0) == 0) {
          continued = &participant;
          ++continuations;
        }
      }
      if (continuations == 1) {
        local = {LocalUserMatch::seen, continued->id};
      } else if (!participants.empty()) {
        MeetingParticipant synthetic;
        synthetic.id = ids_("participants", *input.localName);
        synthetic.uniqueId = *input.localName;
        synthetic.name = *input.localName;
        synthetic.audioOn = input.unmuted;
        participants.push_back(synthetic);
        local = {LocalUserMatch::added, synthetic.id};
      }
    }
  }
  const bool identified = local.match != LocalUserMatch::unidentified;

  // The far stream.
  const bool silent = input.audioOnly && input.outputSilent.value_or(false);
  plan.farStreamActive = !silent && participants.size() > 1;

  if (shareRect) rects.push_back(*shareRect);
  if (input.audioOnly) {
    for (auto& participant : participants) participant.videoOn = false;
  }
  for (const auto& participant : participants) {
    plan.participants.emplace_back(participant, identified && participant.id == local.id);
  }
  if (!input.audioOnly) {
    std::stable_sort(rects.begin(), rects.end(), [](const MixedVideoRect& a, const MixedVideoRect& b) {
      if (a.screen != b.screen) return a.screen;
      return a.id > b.id;
    });
    plan.rects = std::move(rects);
  }

  // The host.
  if (identified) {
    auto it = std::find_if(participants.begin(), participants.end(),
                           [&](const MeetingParticipant& p) { return p.id == local.id; });
    plan.localUser = *it;
    if (flags.diarization() || flags.diarizationMultichannel) {
      const std::pair<std::int64_t, std::string> host{it->id, it->name};
      if (lastHost_ != host) {
        if (lastHost_ && lastHost_->first != host.first) {
          plan.hostUpdates.push_back({lastHost_->first, lastHost_->second, false});
        }
        plan.hostUpdates.push_back({host.first, host.second, true});
        lastHost_ = host;
      }
    }
  }

  // The guest.
  if (participants.size() == 1 || participants.size() == 2) {
    auto guest = std::find_if(participants.begin(), participants.end(),
                              [&](const MeetingParticipant& p) { return !identified || p.id != local.id; });
    if (guest != participants.end()) plan.guestName = guest->name;
  }

  // The active speaker.
  if (participants.size() < 3) {
    plan.mode = ActiveSpeakerDetectionMode::enabled;
    plan.speaker = std::optional<std::int64_t>();
    if (forgetActiveSpeaker(lastActiveSpeakerId_, lastSpeakerSet_).speakingChanged) {
      plan.speakerSet = std::set<std::int64_t>();
    }
    return plan;
  }
  std::optional<std::int64_t> speaker;
  bool speakerChanged = true;
  if (flags.diarization()) {
    const auto ids = speakingIds(participants);
    const auto change =
        chooseActiveSpeaker(ids, flags.diarizationUnknown, lastActiveSpeakerId_, lastSpeakerSet_, guess_);
    speaker = change.speaker;
    speakerChanged = change.speakerChanged;
    if (change.speakingChanged) plan.speakerSet = ids;
  } else {
    auto first = std::find_if(participants.begin(), participants.end(),
                              [](const MeetingParticipant& p) { return p.isActiveSpeaker; });
    if (first != participants.end()) speaker = first->id;
  }
  if (!speaker && local.match != LocalUserMatch::seen) {
    plan.mode = ActiveSpeakerDetectionMode::enabledHostOnly;
    plan.resetSpeakerDedupe = true;
    lastActiveSpeakerId_.reset();
    return plan;
  }
  plan.mode = ActiveSpeakerDetectionMode::disabled;
  if (speakerChanged) plan.speaker = speaker;
  return plan;
}

}  // namespace plenum
