/*
 * kestrel.h: the C interface of the core recording library.
 *
 * The recorder process loads the library, boots it once, and then creates
 * one bot and one controller per recording. The bot is a table of operations
 * that the library calls on its own threads ("the bot operations"); the
 * controller offers the table of callbacks through which the recorder hands
 * the library meeting state and media. Every function pointer takes the
 * table's `user_data` first.
 *
 * Order per process:  kestrel_register_log_callback, kestrel_register_trigger_event,
 *                     kestrel_boot (0 on success)
 * Order per recording: kestrel_create_bot (the caller fills the returned bot),
 *                     kestrel_create_controller, kestrel_launch_controller
 *                     (after which controller->callbacks and its user_data are
 *                     set), ... kestrel_set_bot_callbacks_to_noop (no bot
 *                     operation starts after it returns), then, on another
 *                     thread, kestrel_shutdown_controller and kestrel_shutdown_bot.
 *
 * Texts are NUL-terminated UTF-8, owned by the caller and valid only during
 * the call. Media buffers likewise: the library copies what it keeps.
 */
#ifndef KESTREL_KESTREL_H
#define KESTREL_KESTREL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KestrelBuffer {
  uint64_t len; /* bytes */
  const uint8_t* buf;
} KestrelBuffer;

typedef struct KestrelOutputBuffer {
  uint64_t len; /* bytes */
  uint8_t* buf;
} KestrelOutputBuffer;

typedef struct KestrelOutputVideoBuffer {
  uint32_t width;
  uint32_t height;
  KestrelOutputBuffer data;
} KestrelOutputVideoBuffer;

typedef struct KestrelVideoBuffer {
  uint32_t width;
  uint32_t height;
  uint8_t rotation;
  const char* format; /* "BGRA", "I420", "UNKNOWN" */
  uint64_t offset[4];
  int32_t stride[4];
  uint8_t nplanes;
  KestrelBuffer data;
} KestrelVideoBuffer;

/* The bot: operations the library calls. Each returns 0 on success. */
typedef struct KestrelBot {
  void* user_data;
  int32_t (*configure_platform)(void* user_data, const char* platform);
  int32_t (*join_call)(void* user_data, const char* join_info);
  int32_t (*leave_call)(void* user_data, const char* reason);
  int32_t (*restart)(void* user_data);
  int32_t (*get_screenshot)(void* user_data, KestrelOutputBuffer* out);
  int32_t (*get_dom_snapshot)(void* user_data, KestrelOutputBuffer* out);
  int32_t (*request_recording_permission)(void* user_data);
  int32_t (*force_start_recording)(void* user_data);
  int32_t (*handle_inbound_message)(void* user_data, const char* message);
  int32_t (*get_video_caps)(void* user_data, const char** caps_out);
  int32_t (*get_audio_caps)(void* user_data, const char** caps_out);
  int32_t (*get_output_video_caps)(void* user_data, const char** caps_out);
  int32_t (*output_video_frame)(void* user_data, const KestrelOutputVideoBuffer* frame);
  int32_t (*output_video_started)(void* user_data);
  int32_t (*send_chat_message)(void* user_data, const char* text, const int32_t* to);
  int32_t (*admit_participant)(void* user_data, int32_t id);
  int32_t (*kick_participant)(void* user_data, int32_t id);
  int32_t (*hold_participant)(void* user_data, int32_t id);
  int32_t (*pin_participant)(void* user_data, const int32_t* id);
  int32_t (*toggle_camera)(void* user_data, bool on);
  int32_t (*toggle_screenshare)(void* user_data, bool on);
  int32_t (*toggle_microphone)(void* user_data, bool on);
  int32_t (*terminate)(void* user_data);
  int32_t (*report_desktop_sdk_upload_progress)(void* user_data, uint32_t progress);
  int32_t (*report_done)(void* user_data);
  int32_t (*trigger_desktop_sdk_event)(void* user_data, const char* type, const char* json);
  int32_t (*report_error)(void* user_data, const char* error);
} KestrelBot;

/* The callbacks: how the recorder reaches the library during a recording. */
typedef struct KestrelCallbacks {
  void* user_data;
  void (*on_ready)(void* user_data);
  void (*on_call_init)(void* user_data, const char* call_spec_json);
  void (*on_joining_call)(void* user_data);
  void (*on_in_waiting_room)(void* user_data);
  void (*on_in_call)(void* user_data);
  void (*on_recording_permission_allowed)(void* user_data);
  void (*on_recording_permission_denied)(void* user_data, const char* code);
  void (*on_media_started)(void* user_data);
  void (*on_media_paused)(void* user_data);
  void (*on_video_output_ready)(void* user_data);
  void (*on_video_output_started)(void* user_data);
  void (*on_video_output_paused)(void* user_data);
  void (*on_call_ended)(void* user_data, const char* code);
  void (*on_join_error)(void* user_data, const char* code, const char* message, const char* data);
  void (*on_fatal)(void* user_data, const char* code, const char* message);
  void (*on_retryable_error)(void* user_data, const char* code, const char* message, bool retry_after_join);
  void (*on_metadata)(void* user_data, const char* title, const char* meeting_uuid, const char* extra1,
                      const char* extra2);
  void (*on_subscribe_inbound)(void* user_data, const char* subscription);
  void (*on_unsubscribe_inbound)(void* user_data, const char* subscription);
  void (*on_chat_message)(void* user_data, int32_t sender_id, const char* to, const char* text,
                          const char* created_at);
  void (*on_participant_in_waiting_room)(void* user_data, int32_t id, const char* name, const bool* is_host,
                                         const char* metadata);
  void (*on_participant_join)(void* user_data, int32_t id, const char* name, const bool* is_host,
                              const char* metadata);
  void (*on_participant_update)(void* user_data, int32_t id, const char* name, const bool* is_host,
                                const char* metadata);
  void (*on_participant_leave)(void* user_data, int32_t id);
  void (*on_participant_audio_on)(void* user_data, int32_t id);
  void (*on_participant_audio_on_w_caps)(void* user_data, int32_t id, const char* caps);
  void (*on_participant_audio_off)(void* user_data, int32_t id);
  void (*on_participant_video_on)(void* user_data, int32_t id);
  void (*on_participant_video_off)(void* user_data, int32_t id);
  void (*on_participant_screen_on)(void* user_data, int32_t id);
  void (*on_participant_screen_off)(void* user_data, int32_t id);
  void (*on_active_speaker_change)(void* user_data, const int32_t* id, const double* timestamp);
  void (*on_active_speaker_set_change)(void* user_data, int32_t source, const int32_t* ids, uint64_t count);
  void (*on_audio_data)(void* user_data, const KestrelBuffer* samples, int32_t participant_id,
                        uint64_t timestamp_ns, uint64_t duration_ns);
  void (*on_video_data)(void* user_data, const KestrelVideoBuffer* frame, int32_t participant_id);
  void (*on_mixed_rects)(void* user_data, const char* rects_json);
  void (*on_mixed_rects_video_data)(void* user_data, const KestrelVideoBuffer* frame, uint64_t timestamp_ns,
                                    uint64_t duration_ns);
  void (*on_screen_data)(void* user_data, const KestrelVideoBuffer* frame, int32_t participant_id,
                         uint64_t timestamp_ns, uint64_t duration_ns);
  void (*on_debug_file)(void* user_data, const char* path, const char* upload_key);
  void (*on_debug_file_part)(void* user_data, const KestrelBuffer* part, const char* upload_key, bool is_end);
  void (*on_create_bot)(void* user_data, const char* json);
  void (*on_done)(void* user_data);
  void (*on_caption_data)(void* user_data, const char* source, const char* payload);
  void (*on_toggle_manual_active_speaker_detection)(void* user_data, bool enabled);
  void (*on_set_active_speaker_detection_mode)(void* user_data, int32_t mode);
  void (*on_set_far_stream_active)(void* user_data, bool active);
  void (*on_desktop_sdk_upload)(void* user_data, const char* api_url, const char* upload_token);
  void (*on_pause_recording)(void* user_data);
  void (*on_resume_recording)(void* user_data);
} KestrelCallbacks;

typedef struct KestrelController {
  KestrelCallbacks* callbacks;
} KestrelController;

/* One JSON log line of the library; returns 0. */
typedef int32_t (*KestrelLogCallback)(const char* json_line);
/* An event the library raises: its type and a JSON object text. */
typedef void (*KestrelTriggerEventCallback)(const char* type, const char* json);

void kestrel_register_log_callback(KestrelLogCallback callback);
void kestrel_register_trigger_event(KestrelTriggerEventCallback callback);
/* 0 on success. */
int32_t kestrel_boot(const char* api_base_url);

/* A bot for the caller to fill; null on failure. */
KestrelBot* kestrel_create_bot(void);
/* Null on failure. */
KestrelController* kestrel_create_controller(KestrelBot* bot, const char* api_url, const char* upload_token);
void kestrel_launch_controller(KestrelController* controller);

/* After it returns no bot operation of `bot` starts. Operations running on
 * other threads are waited for; it may be called from inside one. */
void kestrel_set_bot_callbacks_to_noop(KestrelBot* bot);
void kestrel_shutdown_controller(KestrelController* controller);
void kestrel_shutdown_bot(KestrelBot* bot);

/* Scans the Teams web client's IndexedDB under `root_path` and selects the
 * meeting link. `flags` is 0; `now_millis` the current time in milliseconds
 * since 1970; `buffer` holds `capacity` bytes, all zero. Negative on
 * failure; otherwise the length n in bytes of the answer, the UTF-8 JSON
 * text {"selected": null | {"url", "identity", "viaLiveState", "tier",
 * "isOngoing"}, "ongoing"}, which is in `buffer` followed by a NUL when
 * n + 1 <= capacity (nothing is written otherwise: call again with n + 1
 * bytes). */
int32_t kestrel_teams_idb_scan(const char* root_path, int32_t flags, int64_t now_millis, char* buffer,
                               int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_KESTREL_H */
