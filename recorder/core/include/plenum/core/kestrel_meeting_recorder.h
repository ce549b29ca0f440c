#pragma once
// KestrelMeetingRecorder: the platform-independent half of recording one
// meeting. The platform's in-meeting recorder reports participants, the
// active speaker, tiles, screen share and media; this object keeps the
// meeting record current, removes duplicate reports, forwards them to the
// meeting's KestrelBridge, emits "sdk-state-change" and "participant-rects",
// and keeps the meeting's debug log open while it records.
//
// Every operation but the media handlers runs on the recorder's own serial
// queue ("MeetingRecorder.queue"), in call order: the caller waits (except
// for start's in-call sequence and the tile retries, which are queued).
// Media handlers run on the capture threads and touch no state. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/executor.h"
#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/media_frames.h"
#include "plenum/core/meeting.h"

namespace plenum {

class EventSink;

class KestrelMeetingRecorder : public std::enable_shared_from_this<KestrelMeetingRecorder> {
 public:
  static constexpr std::int32_t HOST_PARTICIPANT_ID = 32766;
  static constexpr std::int32_t GUEST_PARTICIPANT_ID = 32767;
  static constexpr std::int32_t UNKNOWN_ACTIVE_SPEAKER_ID = -2;

  struct Dependencies {
    std::shared_ptr<KestrelBridge> kestrel;
    EventSink* events = nullptr;  // outlives the recorder
    std::shared_ptr<LogContext> logContext;
    std::shared_ptr<base::Executor> queue;  // the recorder's serial queue
  };

  static std::shared_ptr<KestrelMeetingRecorder> create(std::shared_ptr<Meeting> meeting, PlenumDesktopSdkConfig config,
                                                        Dependencies dependencies);
  ~KestrelMeetingRecorder();  // closes a debug log still open

  void start();
  void pause();
  void resume();
  // Reports the end of the call; later tile retries stop.
  void end();

  std::shared_ptr<Meeting> getMeeting() const { return meeting_; }
  // A stable small id per text inside a group (0 for a group's first text).
  std::int64_t getIdForString(const std::string& group, const std::string& text);

  void syncParticipants(const std::vector<std::pair<MeetingParticipant, bool>>& participants);
  void syncParticipant(const MeetingParticipant& participant, bool isHost);
  void participantJoined(const MeetingParticipant& participant, bool isHost);
  void participantUpdated(const MeetingParticipant& participant, bool isHost);
  void participantLeft(std::int64_t id);
  void screenShareStarted();
  void screenShareStopped();
  void handleActiveSpeakerChange(std::optional<std::int64_t> id);
  void handleActiveSpeakerSetChange(std::int32_t source, const std::set<std::int64_t>& ids);
  void resetActiveSpeakerDedupeState();
  static std::optional<std::int64_t> pickBestGuessSpeaker(const std::set<std::int64_t>& from,
                                                          std::optional<std::int64_t> lastReported,
                                                          const std::set<std::int64_t>& previous);
  void updateHostSpeakerName(const std::string& name);
  void updateGuestSpeakerName(const std::string& name);
  void resetGuestSpeakerName();
  void setNearAudioEnabled(bool enabled);
  void setMixedVideoRects(const std::vector<MixedVideoRect>& rects);
  void updateMixedContentPlacement(std::optional<MixedContentPlacement> placement);

  // Media (capture threads).
  void handleMixedVideoBuffer(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs);
  void handleScreenBuffer(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs);
  void handleAudioBuffer(std::int64_t streamId, const AudioFrame& frame, std::int64_t timestampNs,
                         std::int64_t durationNs);

  // Recording feature flags, read from BOT_FEATURE_FLAGS when asked.
  static bool isHostStampingEnabled();
  static bool isDiarizationCascadeEnabled();
  static bool isDiarizationV2Enabled();
  static bool isDiarizationMultichannelEnabled();
  static bool isDiarizationUnknownEnabled();
  static bool isUiDumpsDisabled();

 private:
  KestrelMeetingRecorder(std::shared_ptr<Meeting> meeting, PlenumDesktopSdkConfig config, Dependencies dependencies);
  template <class Work>
  void onQueue(Work&& work);
  void sendInCallEvent();
  void emitState(const char* code);
  void applyMixedVideoRects(const std::vector<MixedVideoRect>& rects);
  void sendMixedVideoRects(const std::vector<MixedVideoRect>& rects);
  void updateSpeakerName(std::string& stored, const std::string& name, const char* what, std::int32_t id, bool isHost);

  const std::shared_ptr<Meeting> meeting_;
  const PlenumDesktopSdkConfig config_;
  const Dependencies deps_;
  PlenumLogger logger_;

  // Confined to the queue.
  std::string hostName_ = "Host";
  std::string guestName_ = "Guest";
  std::map<std::string, std::map<std::string, std::int64_t>> ids_;
  bool recording_ = false;
  bool sentInCall_ = false;
  bool ended_ = false;
  bool countedActive_ = false;  // an increment of the active recordings is outstanding
  std::optional<bool> nearAudioEnabled_;
  std::vector<MixedVideoRect> mixedVideoRects_;
  std::optional<MixedContentPlacement> latestContentPlacement_;
  std::optional<std::string> recordingLogSessionId_;
  base::ScopedTask rectRetry_;
};

}  // namespace plenum
