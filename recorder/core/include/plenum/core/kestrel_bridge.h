#pragma once
// KestrelBridge: the recorder's gateway to the core recording library for
// one recording. Creation makes, fills and launches the library's bot and
// controller; the bridge answers the library's bot operations (upload
// progress, done, error, events, chat) through its owner's handlers and
// forwards meeting state and media to the library's callback table.
//
// Life cycle: shutdown() runs once (a done or error report of the library,
// the owner, or the bridge's destruction): it stops the forwarding (waiting
// for forwards running on other threads), switches the bot operations off
// (waiting likewise), and ends the library's controller and bot on a thread
// that the process joins before it exits (KestrelCoreLibrary). Forwarding
// after shutdown does nothing.
//
// Values outside the library's field widths (ids beyond 32 bits, negative
// timestamps, frames too large to describe) are dropped with a log line.
// Thread-safe: forwards run on their callers' threads; the owner's handlers
// run on the library's threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/kestrel.h"
#include "plenum/core/media_frames.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

enum class ActiveSpeakerDetectionMode : std::int32_t { disabled = 0, enabledHostOnly = 1, enabled = 2 };

// Sends a chat message into the meeting application `pid` of `platform`;
// true when it was sent.
using ChatSendFunction =
    std::function<bool(const std::string& message, const std::string& platform, std::int32_t pid)>;

class KestrelBridge : public std::enable_shared_from_this<KestrelBridge> {
 public:
  struct Handlers {
    std::function<void(std::int64_t progress)> uploadProgress;
    std::function<void()> done;
    std::function<void(const nlohmann::json& error)> error;
    std::function<void(const std::string& type, const nlohmann::json& payload)> triggerEvent;
  };

  struct Options {
    std::string meetingId;
    std::string uploadToken;
    std::optional<ChatOptions> chatOptions;
    std::optional<std::string> platform;
    std::optional<std::int32_t> pid;
    Handlers handlers;
    std::string apiUrl;  // the SDK configuration's API base address
    std::shared_ptr<LogContext> logContext;
    ChatSendFunction sendChat;  // absent: chat messages fail
  };

  // Creates and launches the library's bot and controller. Throws
  // DesktopSdkError when the library returns no bot, no controller, no
  // callback table or no user data.
  static std::shared_ptr<KestrelBridge> create(Options options);
  ~KestrelBridge();  // "Kestrel Bridge Deinitializing", then shutdown()
  KestrelBridge(const KestrelBridge&) = delete;
  KestrelBridge& operator=(const KestrelBridge&) = delete;

  void shutdown();
  bool hasShutdown() const;
  // Shuts down every bridge still alive, as the process ends in order with
  // recordings open; the process then joins the library's shutdown threads
  // (KestrelCoreLibrary::joinShutdownThreads), so that their files are
  // finished. Returns once each has switched its bot operations off.
  static void shutdownAll();

  // Called when the library joins the call.
  void setJoinCallCallback(std::function<void()> callback);

  // --- Forwarding to the callback table (entries in the library's order).
  void on_ready();
  void on_call_init(const std::string& callSpecJson);
  void on_joining_call();
  void on_in_waiting_room();
  void on_in_call();
  void on_recording_permission_allowed();
  void on_recording_permission_denied(const std::string& code);
  void on_media_started();
  void on_media_paused();
  void on_video_output_ready();
  void on_video_output_started();
  void on_video_output_paused();
  void on_call_ended(const std::string& code);
  void on_join_error(const std::string& code, const std::string& message, const std::string& data);
  void on_fatal(const std::string& code, const std::string& message);
  void on_retryable_error(const std::string& code, const std::string& message, bool retryAfterJoin);
  // The code is not passed on; title and meeting UUID are.
  void on_metadata(const std::string& code, const std::string& title, const std::string& meetingUuid);
  void on_subscribe_inbound(const std::string& payload);
  void on_unsubscribe_inbound(const std::string& payload);
  void on_chat_message(std::int64_t senderId, const std::string& to, const std::string& text,
                       const std::string& createdAt);
  void on_participant_in_waiting_room(std::int64_t id, const std::string& name, bool isHost,
                                      const std::string& metadata);
  void on_participant_join(std::int64_t id, const std::string& name, bool isHost, const std::string& metadata);
  void on_participant_update(std::int64_t id, const std::string& name, bool isHost, const std::string& metadata);
  void on_participant_leave(std::int64_t id);
  void on_participant_audio_on(std::int64_t id);
  void on_participant_audio_on_w_caps(std::int64_t id, const std::string& caps);
  void on_participant_audio_off(std::int64_t id);
  void on_participant_video_on(std::int64_t id);
  void on_participant_video_off(std::int64_t id);
  void on_participant_screen_on(std::int64_t id);
  void on_participant_screen_off(std::int64_t id);
  void on_active_speaker_change(std::optional<std::int64_t> id, std::optional<double> timestamp);
  void on_active_speaker_set_change(std::int32_t source, const std::vector<std::int32_t>& ids);
  void on_video_data(const KestrelVideoBuffer& frame, std::int64_t participantId);
  // The encoded rectangles, read as UTF-8 text.
  void on_mixed_rects(std::string_view json);
  void on_mixed_rects_video_data(const KestrelVideoBuffer& frame, std::int64_t timestampNs,
                                 std::int64_t durationNs);
  void on_screen_data(const KestrelVideoBuffer& frame, std::int64_t participantId, std::int64_t timestampNs,
                      std::int64_t durationNs);
  void on_debug_file(const std::string& path, const std::string& uploadKey);
  void on_debug_file_part(std::string_view bytes, const std::string& uploadKey, bool isEnd);
  void on_create_bot(const std::string& json);
  void on_done();
  void on_caption_data(const std::string& source, const std::string& payload);
  // Sent only when it changes the remembered settings (mode `enabled` goes
  // with the manual flag true).
  void on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode mode);
  void on_toggle_manual_active_speaker_detection(bool enabled);
  void is_far_stream_active(bool active);
  void on_desktop_sdk_upload(const std::string& apiUrl, const std::string& uploadToken);
  void on_pause_recording();
  void on_resume_recording();

  // --- Media.
  // Channel 0 of a float buffer, as mono samples (the format of the audio caps).
  void sendAudioFrame(std::int64_t participantId, const AudioFrame& frame, std::int64_t timestampNs,
                      std::int64_t durationNs);
  // Runs `body` with the frame described as a KestrelVideoBuffer, unless the
  // frame's layout cannot be described (logged).
  void withKestrelVideoBuffer(const VideoFrame& frame, const std::function<void(const KestrelVideoBuffer&)>& body);

  struct Control;  // shared with the bot operations (see the .cc)

 private:
  explicit KestrelBridge(const Options& options);
  void launch(const std::string& apiUrl, const std::string& uploadToken);
  void missingEntry(const char* entry);
  template <class Call>
  void forward(const char* entry, Call&& call);
  std::optional<std::int32_t> checkedId(std::int64_t id, const char* entry) const;
  bool checkedTimes(std::int64_t timestampNs, std::int64_t durationNs, const char* entry) const;

  const std::shared_ptr<Control> control_;
  PlenumLogger logger_;
  KestrelBot* bot_ = nullptr;
  KestrelController* controller_ = nullptr;
  void* userData_ = nullptr;

  mutable std::mutex settingsMutex_;
  std::optional<bool> manuallyActiveSpeaking_;
  std::optional<ActiveSpeakerDetectionMode> activeSpeakerDetectionMode_;
  std::optional<bool> farStreamActive_;

  std::atomic<bool> reportedMissingEntry_{false};

  mutable std::mutex shutdownMutex_;
  bool hasShutdownKestrel_ = false;
};

}  // namespace plenum
