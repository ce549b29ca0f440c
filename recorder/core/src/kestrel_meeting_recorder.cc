#include "plenum/core/kestrel_meeting_recorder.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/logging/recording_log_debug_file_sink.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

bool featureFlag(std::initializer_list<const char*> names) {
  const char* flags = std::getenv("BOT_FEATURE_FLAGS");
  if (!flags) return false;
  const std::string text = flags;
  for (const char* name : names) {
    if (text.find(name) != std::string::npos) return true;
  }
  return false;
}

bool isFinite(const MixedVideoRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         std::isfinite(r.ar);
}

}  // namespace

bool KestrelMeetingRecorder::isHostStampingEnabled() { return featureFlag({"DSDK_VAD_IMPROVEMENT", "DSDK_DIARIZATION_V2"}); }
bool KestrelMeetingRecorder::isDiarizationCascadeEnabled() { return featureFlag({"DSDK_DIARIZATION_CASCADE"}); }
bool KestrelMeetingRecorder::isDiarizationV2Enabled() { return featureFlag({"DSDK_DIARIZATION_V2"}); }
bool KestrelMeetingRecorder::isDiarizationMultichannelEnabled() { return featureFlag({"DSDK_DIARIZATION_MULTICHANNEL"}); }
bool KestrelMeetingRecorder::isDiarizationUnknownEnabled() { return featureFlag({"DSDK_DIARIZATION_UNKNOWN"}); }
bool KestrelMeetingRecorder::isUiDumpsDisabled() { return featureFlag({"DSDK_DISABLE_UI_DUMPS"}); }

std::shared_ptr<KestrelMeetingRecorder> KestrelMeetingRecorder::create(std::shared_ptr<Meeting> meeting,
                                                                       PlenumDesktopSdkConfig config,
                                                                       Dependencies dependencies) {
  return std::shared_ptr<KestrelMeetingRecorder>(
      new KestrelMeetingRecorder(std::move(meeting), std::move(config), std::move(dependencies)));
}

KestrelMeetingRecorder::KestrelMeetingRecorder(std::shared_ptr<Meeting> meeting, PlenumDesktopSdkConfig config,
                                               Dependencies dependencies)
    : meeting_(std::move(meeting)),
      config_(std::move(config)),
      deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "KestrelMeetingRecorder", meeting_->meetingId()) {}

KestrelMeetingRecorder::~KestrelMeetingRecorder() {
  rectRetry_.cancel();
  if (recordingLogSessionId_) {
    if (auto* sink = deps_.logContext->fileSink()) sink->endSession(*recordingLogSessionId_);
  }
  if (countedActive_) deps_.logContext->activeRecordings().decrement();
}

template <class Work>
void KestrelMeetingRecorder::onQueue(Work&& work) {
  if (deps_.queue->isCurrent()) {
    work();
  } else {
    deps_.queue->sync(std::forward<Work>(work));
  }
}

void KestrelMeetingRecorder::emitState(const char* code) {
  if (deps_.events) {
    deps_.events->sendEvent(PlenumSdkEvent("sdk-state-change", *meeting_, {{"sdk", {{"state", {{"code", code}}}}}}));
  }
}

void KestrelMeetingRecorder::start() {
  onQueue([this] {
    recording_ = true;
    ended_ = false;
    if (!recordingLogSessionId_) {
      if (auto* sink = deps_.logContext->fileSink()) {
        std::weak_ptr<KestrelBridge> bridge = deps_.kestrel;
        recordingLogSessionId_ = sink->startSession(meeting_->meetingId(), [bridge](const std::string& path, const std::string& key) {
          if (auto b = bridge.lock()) b->on_debug_file(path, key);
        });
      }
    }
    const auto fields = meeting_->fields();
    logger_.info("Starting recorder for meeting " + fields.title.value_or("nil") + " " + fields.meetingId + " " +
                 fields.platform + " ...");
    if (!sentInCall_) {
      std::weak_ptr<KestrelMeetingRecorder> self = weak_from_this();
      deps_.queue->async([self] {
        if (auto recorder = self.lock()) recorder->sendInCallEvent();
      });
    }
  });
}

void KestrelMeetingRecorder::sendInCallEvent() {
  logger_.info(std::string("Sending in call event? ") + (sentInCall_ ? "true" : "false"));
  if (sentInCall_ || ended_) return;
  deps_.logContext->activeRecordings().increment();
  countedActive_ = true;
  emitState("recording");
  auto& k = *deps_.kestrel;
  k.on_joining_call();
  k.on_in_call();
  k.on_media_started();
  k.on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::enabled);
  k.on_participant_join(HOST_PARTICIPANT_ID, hostName_, true, "{}");
  k.on_participant_join(GUEST_PARTICIPANT_ID, guestName_, false, "{}");
  if (!nearAudioEnabled_ || *nearAudioEnabled_) {
    k.on_participant_audio_on(HOST_PARTICIPANT_ID);
  } else {
    k.on_participant_audio_off(HOST_PARTICIPANT_ID);
  }
  k.on_participant_audio_on(GUEST_PARTICIPANT_ID);
  k.on_active_speaker_change(HOST_PARTICIPANT_ID, std::nullopt);
  if (isHostStampingEnabled() || isDiarizationCascadeEnabled()) k.on_active_speaker_change(std::nullopt, std::nullopt);
  sentInCall_ = true;
}

void KestrelMeetingRecorder::pause() {
  onQueue([this] {
    logger_.info("Paused recording");
    deps_.kestrel->on_pause_recording();
    emitState("paused");
  });
}

void KestrelMeetingRecorder::resume() {
  onQueue([this] {
    logger_.info("Resumed recording");
    deps_.kestrel->on_resume_recording();
    emitState("recording");
  });
}

void KestrelMeetingRecorder::end() {
  onQueue([this] {
    logger_.info("Stopping recorder for meeting " + meeting_->title().value_or("unknown") + "...");
    deps_.kestrel->on_call_ended("bot_received_leave_call");
    recording_ = false;
    ended_ = true;
    rectRetry_.cancel();
    if (countedActive_) {
      countedActive_ = false;
      deps_.logContext->activeRecordings().decrement();
    }
    emitState("idle");
    if (recordingLogSessionId_) {
      if (auto* sink = deps_.logContext->fileSink()) sink->endSession(*recordingLogSessionId_);
      recordingLogSessionId_.reset();
    }
  });
}

std::int64_t KestrelMeetingRecorder::getIdForString(const std::string& group, const std::string& text) {
  std::int64_t id = 0;
  onQueue([&] {
    auto& members = ids_[group];
    auto [it, inserted] = members.emplace(text, static_cast<std::int64_t>(members.size()));
    id = it->second;
  });
  return id;
}

void KestrelMeetingRecorder::syncParticipants(const std::vector<std::pair<MeetingParticipant, bool>>& participants) {
  for (const auto& [participant, isHost] : participants) syncParticipant(participant, isHost);
}

void KestrelMeetingRecorder::syncParticipant(const MeetingParticipant& participant, bool isHost) {
  onQueue([&] {
    if (meeting_->participants().count(participant.id)) {
      participantUpdated(participant, isHost);
    } else {
      participantJoined(participant, isHost);
    }
  });
}

void KestrelMeetingRecorder::participantJoined(const MeetingParticipant& participant, bool isHost) {
  onQueue([&] {
    logger_.info("Participant joined " + participant.debugDescription());
    meeting_->update([&](MeetingFields& fields) { fields.participants[participant.id] = participant; });
    auto& k = *deps_.kestrel;
    k.on_participant_join(participant.id, participant.name, isHost, "{}");
    if (participant.videoOn) k.on_participant_video_on(participant.id);
    if (participant.audioOn) k.on_participant_audio_on(participant.id);
  });
}

void KestrelMeetingRecorder::participantUpdated(const MeetingParticipant& participant, bool isHost) {
  onQueue([&] {
    const auto participants = meeting_->participants();
    auto it = participants.find(participant.id);
    if (it == participants.end()) {
      logger_.error("Trying to update non-existent participant! This should never happen.");
      return;
    }
    const MeetingParticipant& stored = it->second;
    if (stored == participant) return;
    auto& k = *deps_.kestrel;
    if (stored.videoOn != participant.videoOn) {
      participant.videoOn ? k.on_participant_video_on(participant.id) : k.on_participant_video_off(participant.id);
    }
    if (stored.audioOn != participant.audioOn) {
      participant.audioOn ? k.on_participant_audio_on(participant.id) : k.on_participant_audio_off(participant.id);
    }
    if (stored.name != participant.name) k.on_participant_update(participant.id, participant.name, isHost, "{}");
    meeting_->update([&](MeetingFields& fields) { fields.participants[participant.id] = participant; });
    logger_.info("Participant updated " + participant.debugDescription());
  });
}

void KestrelMeetingRecorder::participantLeft(std::int64_t id) {
  onQueue([&] {
    logger_.info("Participant left " + std::to_string(id));
    meeting_->update([&](MeetingFields& fields) { fields.participants.erase(id); });
    deps_.kestrel->on_participant_leave(id);
  });
}

void KestrelMeetingRecorder::screenShareStarted() {
  onQueue([&] {
    if (meeting_->screenShareActive()) return;
    logger_.info("Screen share started");
    meeting_->setScreenShareActive(true);
    deps_.kestrel->on_participant_screen_on(0);
  });
}

void KestrelMeetingRecorder::screenShareStopped() {
  onQueue([&] {
    if (!meeting_->screenShareActive()) return;
    logger_.info("Screen share stopped");
    meeting_->setScreenShareActive(false);
    deps_.kestrel->on_participant_screen_off(0);
  });
}

void KestrelMeetingRecorder::handleActiveSpeakerChange(std::optional<std::int64_t> id) {
  onQueue([&] {
    if (meeting_->activeSpeakerId() == id) return;
    logger_.info("Active speaker changed to " + (id ? std::to_string(*id) : std::string("none")));
    meeting_->setActiveSpeakerId(id);
    deps_.kestrel->on_active_speaker_change(id, std::nullopt);
  });
}

void KestrelMeetingRecorder::handleActiveSpeakerSetChange(std::int32_t source, const std::set<std::int64_t>& ids) {
  onQueue([&] {
    std::vector<std::int32_t> narrow;
    for (std::int64_t id : ids) {
      if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
        logger_.error("Dropped active speaker id " + std::to_string(id) + " outside 32 bits");
        continue;
      }
      narrow.push_back(static_cast<std::int32_t>(id));
    }
    deps_.kestrel->on_active_speaker_set_change(source, narrow);
  });
}

void KestrelMeetingRecorder::resetActiveSpeakerDedupeState() {
  onQueue([&] { meeting_->setActiveSpeakerId(std::nullopt); });
}

std::optional<std::int64_t> KestrelMeetingRecorder::pickBestGuessSpeaker(const std::set<std::int64_t>& from,
                                                                         std::optional<std::int64_t> lastReported,
                                                                         const std::set<std::int64_t>& previous) {
  for (std::int64_t id : from) {
    if (!previous.count(id)) return id;
  }
  if (lastReported && from.count(*lastReported)) return lastReported;
  if (from.empty()) return std::nullopt;
  return *from.begin();
}

void KestrelMeetingRecorder::updateSpeakerName(std::string& stored, const std::string& name, const char* what,
                                               std::int32_t id, bool isHost) {
  onQueue([&] {
    if (!sentInCall_ || stored == name) return;
    stored = name;
    logger_.info(std::string(what) + name);
    deps_.kestrel->on_participant_update(id, name, isHost, "{}");
  });
}

void KestrelMeetingRecorder::updateHostSpeakerName(const std::string& name) {
  updateSpeakerName(hostName_, name, "Updating Host's name to ", HOST_PARTICIPANT_ID, true);
}

void KestrelMeetingRecorder::updateGuestSpeakerName(const std::string& name) {
  updateSpeakerName(guestName_, name, "Updating Guest's name to ", GUEST_PARTICIPANT_ID, false);
}

void KestrelMeetingRecorder::resetGuestSpeakerName() {
  onQueue([&] { guestName_ = "Guest"; });
}

void KestrelMeetingRecorder::setNearAudioEnabled(bool enabled) {
  onQueue([&] {
    const auto previous = nearAudioEnabled_;
    nearAudioEnabled_ = enabled;
    if ((previous && *previous == enabled) || !sentInCall_) return;
    enabled ? deps_.kestrel->on_participant_audio_on(HOST_PARTICIPANT_ID)
            : deps_.kestrel->on_participant_audio_off(HOST_PARTICIPANT_ID);
  });
}

void KestrelMeetingRecorder::setMixedVideoRects(const std::vector<MixedVideoRect>& rects) {
  onQueue([&] { applyMixedVideoRects(rects); });
}

void KestrelMeetingRecorder::applyMixedVideoRects(const std::vector<MixedVideoRect>& rects) {
  if (!sentInCall_) {
    if (ended_) return;
    // Tried again each second until the in-call sequence has run.
    std::weak_ptr<KestrelMeetingRecorder> self = weak_from_this();
    rectRetry_ = deps_.queue->asyncAfter(applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(1))),
                                         [self, rects] {
                                           if (auto recorder = self.lock()) recorder->applyMixedVideoRects(rects);
                                         });
    return;
  }
  if (rects == mixedVideoRects_) return;
  nlohmann::json dictionaries = nlohmann::json::array();
  for (const auto& rect : rects) dictionaries.push_back(rect.dictionary());
  if (deps_.events) deps_.events->sendEvent(PlenumSdkEvent("participant-rects", *meeting_, {{"rects", dictionaries}}));
  logger_.info("Updating mixed video rects");
  mixedVideoRects_ = rects;
  sendMixedVideoRects(rects);
}

void KestrelMeetingRecorder::updateMixedContentPlacement(std::optional<MixedContentPlacement> placement) {
  onQueue([&] {
    if (placement == latestContentPlacement_) return;
    latestContentPlacement_ = placement;
    if (sentInCall_ && !mixedVideoRects_.empty()) sendMixedVideoRects(mixedVideoRects_);
  });
}

void KestrelMeetingRecorder::sendMixedVideoRects(const std::vector<MixedVideoRect>& rects) {
  std::vector<MixedVideoRect> mapped = rects;
  if (const auto& p = latestContentPlacement_;
      p && p->bufferWidth > 0 && p->bufferHeight > 0 && p->contentRect.width > 0 && p->contentRect.height > 0) {
    const double bw = p->bufferWidth, bh = p->bufferHeight;
    const auto& c = p->contentRect;
    for (auto& r : mapped) {
      r = MixedVideoRect{r.id, r.screen, (c.x + r.x * c.width) / bw, (c.y + r.y * c.height) / bh,
                         r.width * c.width / bw, r.height * c.height / bh, bw / bh};
    }
  }
  nlohmann::json array = nlohmann::json::array();
  for (const auto& rect : mapped) {
    if (!isFinite(rect)) {
      logger_.error("Failed to send mixed video rects: a rectangle holds a value that is not finite");
      return;
    }
    array.push_back(rect);
  }
  deps_.kestrel->on_mixed_rects(array.dump());
}

void KestrelMeetingRecorder::handleMixedVideoBuffer(const VideoFrame& frame, std::int64_t timestampNs,
                                                    std::int64_t durationNs) {
  logger_.localDebug("Received mixed frame");
  deps_.kestrel->withKestrelVideoBuffer(frame, [&](const KestrelVideoBuffer& buffer) {
    deps_.kestrel->on_mixed_rects_video_data(buffer, timestampNs, durationNs);
  });
}

void KestrelMeetingRecorder::handleScreenBuffer(const VideoFrame& frame, std::int64_t timestampNs,
                                                std::int64_t durationNs) {
  logger_.localDebug("Received screen buffer");
  deps_.kestrel->withKestrelVideoBuffer(frame, [&](const KestrelVideoBuffer& buffer) {
    deps_.kestrel->on_screen_data(buffer, 0, timestampNs, durationNs);
  });
}

void KestrelMeetingRecorder::handleAudioBuffer(std::int64_t streamId, const AudioFrame& frame,
                                               std::int64_t timestampNs, std::int64_t durationNs) {
  deps_.kestrel->sendAudioFrame(streamId, frame, timestampNs, durationNs);
}

}  // namespace plenum
