#include "plenum/core/kestrel_bridge.h"

#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "plenum/core/activity_gate.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/kestrel_core_library.h"
#include "plenum/utils/json_object.h"
#include "base/text.h"

namespace plenum {
namespace {

constexpr const char* kVideoCaps = "video/x-raw,format=BGRA,framerate=(fraction)0/1,pixel-aspect-ratio=(fraction)1/1";
constexpr const char* kAudioCaps = "audio/x-raw,format=F32LE,rate=48000,channels=1,layout=non-interleaved";

std::string optionalText(const std::optional<std::string>& value) {
  return value ? "Optional(\"" + *value + "\")" : "nil";
}
std::string optionalText(const std::optional<std::int32_t>& value) {
  return value ? "Optional(" + std::to_string(*value) + ")" : "nil";
}

// Every bridge created, for the process's orderly end.
struct LiveBridges {
  std::mutex mutex;
  std::vector<std::weak_ptr<KestrelBridge>> bridges;
};

LiveBridges& liveBridges() {
  static LiveBridges* shared = new LiveBridges();  // reached as the process ends
  return *shared;
}

void remember(const std::shared_ptr<KestrelBridge>& bridge) {
  auto& live = liveBridges();
  std::lock_guard lock(live.mutex);
  std::erase_if(live.bridges, [](const auto& known) { return known.expired(); });
  live.bridges.push_back(bridge);
}

}  // namespace

// What the bot operations reach: shared between the bridge and the library's
// threads, alive until the library's bot is shut down.
struct KestrelBridge::Control {
  ActivityGate operations;  // the bot operations
  ActivityGate forwarding;  // the forwards to the callback table
  PlenumLogger logger;
  PlenumLogger fallbackLogger;
  std::weak_ptr<KestrelBridge> bridge;

  std::mutex mutex;  // guards the fields below
  Handlers handlers;
  std::function<void()> joinCall;
  std::optional<ChatOptions> chatOptions;
  std::optional<std::string> platform;
  std::optional<std::int32_t> pid;
  ChatSendFunction sendChat;

  Control(const std::shared_ptr<LogContext>& context, const std::string& meetingId)
      : logger(context, std::string(kPlenumSubsystem), "KestrelBridge", meetingId),
        fallbackLogger(context, std::string(kPlenumSubsystem), "PlenumDesktopSdk") {}

  // Runs a bot operation while the operations are switched on, keeping the bridge alive.
  template <class Body>
  static std::int32_t run(void* userData, Body&& body) {
    auto* control = static_cast<Control*>(userData);
    if (!control) return 0;
    auto pass = control->operations.enter();
    if (!pass) return 0;
    auto bridge = control->bridge.lock();
    body(*control, bridge);
    return 0;
  }

  void postChat(const std::string& message) {
    std::optional<std::string> platformNow;
    std::optional<std::int32_t> pidNow;
    ChatSendFunction send;
    {
      std::lock_guard lock(mutex);
      platformNow = platform;
      pidNow = pid;
      send = sendChat;
    }
    if (!platformNow || !pidNow) {
      logger.warn("CHAT: Cannot send message - platform or pid not available (platform: " +
                  optionalText(platformNow) + ", pid: " + optionalText(pidNow) + ")");
      return;
    }
    logger.info("CHAT: Using ChatSender for platform '" + *platformNow + "' (PID: " + std::to_string(*pidNow) + ")");
    if (send && send(message, *platformNow, *pidNow)) {
      logger.info("CHAT: ✅ Message sent successfully via UI automation");
    } else {
      logger.warn("CHAT: ⚠️ Failed to send message via UI automation");
    }
  }
};

namespace {

using Control = KestrelBridge::Control;

std::int32_t noOperation(void*) { return 0; }

void installBotOperations(KestrelBot& bot) {
  bot.configure_platform = [](void*, const char*) -> std::int32_t { return 0; };
  bot.join_call = [](void* u, const char*) -> std::int32_t {
    return Control::run(u, [](Control& c, auto&) {
      std::function<void()> joinCall;
      std::optional<ChatOptions> options;
      {
        std::lock_guard lock(c.mutex);
        joinCall = c.joinCall;
        options = c.chatOptions;
      }
      if (joinCall) joinCall();
      if (options && options->onDsdkJoin) {
        c.logger.info("SDK joined call - sending on_dsdk_join message: " + *options->onDsdkJoin);
        c.postChat(*options->onDsdkJoin);
      } else {
        c.logger.info("CHAT: No on_dsdk_join message configured (chatOptions.onDsdkJoin is nil)");
      }
    });
  };
  bot.leave_call = [](void*, const char*) -> std::int32_t { return 0; };
  bot.restart = &noOperation;
  bot.get_screenshot = [](void*, KestrelOutputBuffer*) -> std::int32_t { return 0; };
  bot.get_dom_snapshot = [](void*, KestrelOutputBuffer*) -> std::int32_t { return 0; };
  bot.request_recording_permission = &noOperation;
  bot.force_start_recording = &noOperation;
  bot.handle_inbound_message = [](void*, const char*) -> std::int32_t { return 0; };
  bot.get_video_caps = [](void*, const char** out) -> std::int32_t {
    if (out) *out = kVideoCaps;
    return 0;
  };
  bot.get_audio_caps = [](void*, const char** out) -> std::int32_t {
    if (out) *out = kAudioCaps;
    return 0;
  };
  bot.get_output_video_caps = [](void*, const char**) -> std::int32_t { return 0; };
  bot.output_video_frame = [](void*, const KestrelOutputVideoBuffer*) -> std::int32_t { return 0; };
  bot.output_video_started = &noOperation;
  bot.send_chat_message = [](void* u, const char* text, const std::int32_t* to) -> std::int32_t {
    if (!text || !base::text::isValidUtf8(text)) return 0;
    return Control::run(u, [&](Control& c, auto&) {
      const std::string recipient = to ? "Optional(" + std::to_string(*to) + ")" : "nil";
      c.logger.info(std::string("CHAT: Sending message '") + text + "' to participant " + recipient);
      c.postChat(text);
    });
  };
  bot.admit_participant = [](void*, std::int32_t) -> std::int32_t { return 0; };
  bot.kick_participant = [](void*, std::int32_t) -> std::int32_t { return 0; };
  bot.hold_participant = [](void*, std::int32_t) -> std::int32_t { return 0; };
  bot.pin_participant = [](void*, const std::int32_t*) -> std::int32_t { return 0; };
  bot.toggle_camera = [](void*, bool) -> std::int32_t { return 0; };
  bot.toggle_screenshare = [](void*, bool) -> std::int32_t { return 0; };
  bot.toggle_microphone = [](void*, bool) -> std::int32_t { return 0; };
  bot.terminate = &noOperation;
  bot.report_desktop_sdk_upload_progress = [](void* u, std::uint32_t progress) -> std::int32_t {
    return Control::run(u, [&](Control& c, auto&) {
      std::function<void(std::int64_t)> handler;
      {
        std::lock_guard lock(c.mutex);
        handler = c.handlers.uploadProgress;
      }
      if (handler) handler(progress);
    });
  };
  bot.report_done = [](void* u) -> std::int32_t {
    return Control::run(u, [](Control& c, const std::shared_ptr<KestrelBridge>& bridge) {
      std::function<void()> handler;
      {
        std::lock_guard lock(c.mutex);
        handler = c.handlers.done;
      }
      if (handler) handler();
      c.fallbackLogger.info("Kestrel done callback called. Shutting down...");
      if (bridge) bridge->shutdown();
    });
  };
  bot.trigger_desktop_sdk_event = [](void* u, const char* type, const char* json) -> std::int32_t {
    if (!type || !json || !base::text::isValidUtf8(type) || !base::text::isValidUtf8(json)) return 0;
    return Control::run(u, [&](Control& c, auto&) {
      auto payload = parseJSONObject(json);
      if (!payload) {
        c.logger.error(std::string("Dropped core library event without a JSON object payload: ") + type);
        return;
      }
      std::function<void(const std::string&, const nlohmann::json&)> handler;
      {
        std::lock_guard lock(c.mutex);
        handler = c.handlers.triggerEvent;
      }
      if (handler) handler(type, *payload);
    });
  };
  bot.report_error = [](void* u, const char* text) -> std::int32_t {
    if (!text || !base::text::isValidUtf8(text)) return 0;
    return Control::run(u, [&](Control& c, const std::shared_ptr<KestrelBridge>& bridge) {
      auto error = parseJSONObject(text);
      if (!error) error = nlohmann::json{{"code", "bot_errored"}, {"message", text}, {"rawPayload", text}};
      std::function<void(const nlohmann::json&)> handler;
      {
        std::lock_guard lock(c.mutex);
        handler = c.handlers.error;
      }
      if (handler) handler(*error);
      c.fallbackLogger.info(std::string("Kestrel error callback called with error: ") + text + ". Shutting down...");
      if (bridge) bridge->shutdown();
    });
  };
}

}  // namespace

std::shared_ptr<KestrelBridge> KestrelBridge::create(Options options) {
  std::shared_ptr<KestrelBridge> bridge(new KestrelBridge(options));
  bridge->control_->bridge = bridge;
  bridge->launch(options.apiUrl, options.uploadToken);
  remember(bridge);
  return bridge;
}

void KestrelBridge::shutdownAll() {
  std::vector<std::shared_ptr<KestrelBridge>> alive;
  {
    auto& live = liveBridges();
    std::lock_guard lock(live.mutex);
    for (const auto& known : live.bridges) {
      if (auto bridge = known.lock()) alive.push_back(std::move(bridge));
    }
  }
  for (const auto& bridge : alive) bridge->shutdown();
}

KestrelBridge::KestrelBridge(const Options& options)
    : control_(std::make_shared<Control>(options.logContext, options.meetingId)),
      logger_(options.logContext, std::string(kPlenumSubsystem), "KestrelBridge", options.meetingId) {
  control_->handlers = options.handlers;
  control_->chatOptions = options.chatOptions;
  control_->platform = options.platform;
  control_->pid = options.pid;
  control_->sendChat = options.sendChat;
}

void KestrelBridge::launch(const std::string& apiUrl, const std::string& uploadToken) {
  bot_ = kestrel_create_bot();
  if (!bot_) {
    logger_.error("Kestrel returned no bot");
    throw DesktopSdkError("The core recording library did not create a bot");
  }
  installBotOperations(*bot_);
  // The bot operations reach the bridge from the launch on, so their context is set first.
  bot_->user_data = control_.get();

  const std::string url = apiUrl;          // NUL-terminated copies for the call
  const std::string token = uploadToken;
  controller_ = kestrel_create_controller(bot_, url.c_str(), token.c_str());
  if (!controller_) {
    logger_.error("Kestrel returned no controller");
    shutdown();
    throw DesktopSdkError("The core recording library did not create a controller");
  }
  kestrel_launch_controller(controller_);
  KestrelCallbacks* table = controller_->callbacks;
  if (!table || !table->user_data) {
    logger_.error(table ? "Kestrel's callback table has no user data" : "Kestrel offers no callback table");
    shutdown();
    throw DesktopSdkError("The core recording library offers no callbacks");
  }
  userData_ = table->user_data;
  on_ready();
}

KestrelBridge::~KestrelBridge() {
  logger_.info("Kestrel Bridge Deinitializing");
  shutdown();
}

bool KestrelBridge::hasShutdown() const {
  std::lock_guard lock(shutdownMutex_);
  return hasShutdownKestrel_;
}

void KestrelBridge::shutdown() {
  KestrelBot* bot;
  KestrelController* controller;
  // Pending from the decision on: a process exit meanwhile waits for the
  // library's shutdown instead of missing it.
  std::optional<KestrelCoreLibrary::PendingShutdown> pending;
  {
    std::lock_guard lock(shutdownMutex_);
    if (hasShutdownKestrel_) return;
    hasShutdownKestrel_ = true;
    pending.emplace();
    bot = bot_;
    controller = controller_;
  }
  control_->forwarding.close();
  if (bot) kestrel_set_bot_callbacks_to_noop(bot);
  control_->operations.close();
  pending->start([control = control_, bot, controller] {
    control->fallbackLogger.info("Shutting down Kestrel Controller");
    if (controller) kestrel_shutdown_controller(controller);
    control->fallbackLogger.info("Shutting down Kestrel Bot");
    if (bot) kestrel_shutdown_bot(bot);
    control->fallbackLogger.info("Kestrel Controller and Bot shut down");
  });
}

void KestrelBridge::setJoinCallCallback(std::function<void()> callback) {
  std::lock_guard lock(control_->mutex);
  control_->joinCall = std::move(callback);
}

void KestrelBridge::missingEntry(const char* entry) {
  if (!reportedMissingEntry_.exchange(true)) logger_.error(std::string("Kestrel's callback table lacks ") + entry);
}

template <class Call>
void KestrelBridge::forward(const char* entry, Call&& call) {
  auto pass = control_->forwarding.enter();
  if (!pass || !controller_ || !controller_->callbacks) return;
  call(*controller_->callbacks);
  (void)entry;
}

std::optional<std::int32_t> KestrelBridge::checkedId(std::int64_t id, const char* entry) const {
  if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
    logger_.error(std::string("Dropped ") + entry + ": participant id " + std::to_string(id) + " does not fit 32 bits");
    return std::nullopt;
  }
  return static_cast<std::int32_t>(id);
}

bool KestrelBridge::checkedTimes(std::int64_t timestampNs, std::int64_t durationNs, const char* entry) const {
  if (timestampNs >= 0 && durationNs >= 0) return true;
  logger_.error(std::string("Dropped ") + entry + ": negative timestamp or duration");
  return false;
}

#define KESTREL_FORWARD(entry, ...)                          \
  forward(#entry, [&](KestrelCallbacks& table) {             \
    if (!table.entry) return missingEntry(#entry);           \
    table.entry(userData_ __VA_OPT__(, ) __VA_ARGS__);       \
  })
#define KESTREL_FORWARD_ID(entry, id)                        \
  do {                                                       \
    if (auto checked = checkedId(id, #entry)) KESTREL_FORWARD(entry, *checked); \
  } while (false)

void KestrelBridge::on_ready() { KESTREL_FORWARD(on_ready); }
void KestrelBridge::on_call_init(const std::string& callSpecJson) { KESTREL_FORWARD(on_call_init, callSpecJson.c_str()); }
void KestrelBridge::on_joining_call() { KESTREL_FORWARD(on_joining_call); }
void KestrelBridge::on_in_waiting_room() { KESTREL_FORWARD(on_in_waiting_room); }
void KestrelBridge::on_in_call() { KESTREL_FORWARD(on_in_call); }
void KestrelBridge::on_recording_permission_allowed() { KESTREL_FORWARD(on_recording_permission_allowed); }
void KestrelBridge::on_recording_permission_denied(const std::string& code) {
  KESTREL_FORWARD(on_recording_permission_denied, code.c_str());
}
void KestrelBridge::on_media_started() { KESTREL_FORWARD(on_media_started); }
void KestrelBridge::on_media_paused() { KESTREL_FORWARD(on_media_paused); }
void KestrelBridge::on_video_output_ready() { KESTREL_FORWARD(on_video_output_ready); }
void KestrelBridge::on_video_output_started() { KESTREL_FORWARD(on_video_output_started); }
void KestrelBridge::on_video_output_paused() { KESTREL_FORWARD(on_video_output_paused); }
void KestrelBridge::on_call_ended(const std::string& code) { KESTREL_FORWARD(on_call_ended, code.c_str()); }
void KestrelBridge::on_join_error(const std::string& code, const std::string& message, const std::string& data) {
  KESTREL_FORWARD(on_join_error, code.c_str(), message.c_str(), data.c_str());
}
void KestrelBridge::on_fatal(const std::string& code, const std::string& message) {
  KESTREL_FORWARD(on_fatal, code.c_str(), message.c_str());
}
void KestrelBridge::on_retryable_error(const std::string& code, const std::string& message, bool retryAfterJoin) {
  KESTREL_FORWARD(on_retryable_error, code.c_str(), message.c_str(), retryAfterJoin);
}
void KestrelBridge::on_metadata(const std::string&, const std::string& title, const std::string& meetingUuid) {
  KESTREL_FORWARD(on_metadata, title.c_str(), meetingUuid.c_str(), nullptr, nullptr);
}
void KestrelBridge::on_subscribe_inbound(const std::string& payload) {
  KESTREL_FORWARD(on_subscribe_inbound, payload.c_str());
}
void KestrelBridge::on_unsubscribe_inbound(const std::string& payload) {
  KESTREL_FORWARD(on_unsubscribe_inbound, payload.c_str());
}
void KestrelBridge::on_chat_message(std::int64_t senderId, const std::string& to, const std::string& text,
                                    const std::string& createdAt) {
  if (auto id = checkedId(senderId, "on_chat_message")) {
    KESTREL_FORWARD(on_chat_message, *id, to.c_str(), text.c_str(), createdAt.c_str());
  }
}

#define KESTREL_FORWARD_PERSON(entry)                                                                   \
  void KestrelBridge::entry(std::int64_t id, const std::string& name, bool isHost, const std::string& metadata) { \
    if (auto checked = checkedId(id, #entry)) {                                                         \
      const bool host = isHost;                                                                         \
      KESTREL_FORWARD(entry, *checked, name.c_str(), &host, metadata.c_str());                          \
    }                                                                                                   \
  }
KESTREL_FORWARD_PERSON(on_participant_in_waiting_room)
KESTREL_FORWARD_PERSON(on_participant_join)
KESTREL_FORWARD_PERSON(on_participant_update)

void KestrelBridge::on_participant_leave(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_leave, id); }
void KestrelBridge::on_participant_audio_on(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_audio_on, id); }
void KestrelBridge::on_participant_audio_on_w_caps(std::int64_t id, const std::string& caps) {
  if (auto checked = checkedId(id, "on_participant_audio_on_w_caps")) {
    KESTREL_FORWARD(on_participant_audio_on_w_caps, *checked, caps.c_str());
  }
}
void KestrelBridge::on_participant_audio_off(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_audio_off, id); }
void KestrelBridge::on_participant_video_on(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_video_on, id); }
void KestrelBridge::on_participant_video_off(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_video_off, id); }
void KestrelBridge::on_participant_screen_on(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_screen_on, id); }
void KestrelBridge::on_participant_screen_off(std::int64_t id) { KESTREL_FORWARD_ID(on_participant_screen_off, id); }

void KestrelBridge::on_active_speaker_change(std::optional<std::int64_t> id, std::optional<double> timestamp) {
  std::optional<std::int32_t> checked;
  if (id && !(checked = checkedId(*id, "on_active_speaker_change"))) return;
  const std::int32_t* idPointer = checked ? &*checked : nullptr;
  const double* timePointer = timestamp ? &*timestamp : nullptr;
  KESTREL_FORWARD(on_active_speaker_change, idPointer, timePointer);
}

void KestrelBridge::on_active_speaker_set_change(std::int32_t source, const std::vector<std::int32_t>& ids) {
  KESTREL_FORWARD(on_active_speaker_set_change, source, ids.data(), static_cast<std::uint64_t>(ids.size()));
}

void KestrelBridge::on_video_data(const KestrelVideoBuffer& frame, std::int64_t participantId) {
  if (auto id = checkedId(participantId, "on_video_data")) KESTREL_FORWARD(on_video_data, &frame, *id);
}

void KestrelBridge::on_mixed_rects(std::string_view json) {
  const std::string text(json);
  KESTREL_FORWARD(on_mixed_rects, text.c_str());
}

void KestrelBridge::on_mixed_rects_video_data(const KestrelVideoBuffer& frame, std::int64_t timestampNs,
                                              std::int64_t durationNs) {
  if (!checkedTimes(timestampNs, durationNs, "on_mixed_rects_video_data")) return;
  KESTREL_FORWARD(on_mixed_rects_video_data, &frame, static_cast<std::uint64_t>(timestampNs),
                  static_cast<std::uint64_t>(durationNs));
}

void KestrelBridge::on_screen_data(const KestrelVideoBuffer& frame, std::int64_t participantId,
                                   std::int64_t timestampNs, std::int64_t durationNs) {
  if (!checkedTimes(timestampNs, durationNs, "on_screen_data")) return;
  if (auto id = checkedId(participantId, "on_screen_data")) {
    KESTREL_FORWARD(on_screen_data, &frame, *id, static_cast<std::uint64_t>(timestampNs),
                    static_cast<std::uint64_t>(durationNs));
  }
}

void KestrelBridge::on_debug_file(const std::string& path, const std::string& uploadKey) {
  KESTREL_FORWARD(on_debug_file, path.c_str(), uploadKey.c_str());
}

void KestrelBridge::on_debug_file_part(std::string_view bytes, const std::string& uploadKey, bool isEnd) {
  const KestrelBuffer part{bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data())};
  KESTREL_FORWARD(on_debug_file_part, &part, uploadKey.c_str(), isEnd);
}

void KestrelBridge::on_create_bot(const std::string& json) { KESTREL_FORWARD(on_create_bot, json.c_str()); }
void KestrelBridge::on_done() { KESTREL_FORWARD(on_done); }
void KestrelBridge::on_caption_data(const std::string& source, const std::string& payload) {
  KESTREL_FORWARD(on_caption_data, source.c_str(), payload.c_str());
}

void KestrelBridge::on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode mode) {
  {
    std::lock_guard lock(settingsMutex_);
    if (activeSpeakerDetectionMode_ == mode) return;
    activeSpeakerDetectionMode_ = mode;
    manuallyActiveSpeaking_ = mode == ActiveSpeakerDetectionMode::enabled;
  }
  KESTREL_FORWARD(on_set_active_speaker_detection_mode, static_cast<std::int32_t>(mode));
}

void KestrelBridge::on_toggle_manual_active_speaker_detection(bool enabled) {
  {
    std::lock_guard lock(settingsMutex_);
    if (manuallyActiveSpeaking_ == enabled) return;
    manuallyActiveSpeaking_ = enabled;
    activeSpeakerDetectionMode_ = enabled ? ActiveSpeakerDetectionMode::enabled : ActiveSpeakerDetectionMode::disabled;
  }
  KESTREL_FORWARD(on_toggle_manual_active_speaker_detection, enabled);
}

void KestrelBridge::is_far_stream_active(bool active) {
  {
    std::lock_guard lock(settingsMutex_);
    if (farStreamActive_ == active) return;
    farStreamActive_ = active;
  }
  logger_.info(std::string("Sending FarStreamActiveChanged event to kestrel: ") + (active ? "true" : "false"));
  KESTREL_FORWARD(on_set_far_stream_active, active);
}

void KestrelBridge::on_desktop_sdk_upload(const std::string& apiUrl, const std::string& uploadToken) {
  KESTREL_FORWARD(on_desktop_sdk_upload, apiUrl.c_str(), uploadToken.c_str());
}
void KestrelBridge::on_pause_recording() { KESTREL_FORWARD(on_pause_recording); }
void KestrelBridge::on_resume_recording() { KESTREL_FORWARD(on_resume_recording); }

void KestrelBridge::sendAudioFrame(std::int64_t participantId, const AudioFrame& frame, std::int64_t timestampNs,
                                   std::int64_t durationNs) {
  auto id = checkedId(participantId, "on_audio_data");
  if (!id || !checkedTimes(timestampNs, durationNs, "on_audio_data")) return;
  if (!frame.floatChannels || frame.channelCount == 0 || !frame.floatChannels[0]) {
    logger_.error("Got audio data in non-float format! This should never happen.");
    return;
  }
  if (frame.frameLength > std::numeric_limits<std::uint64_t>::max() / sizeof(float)) {
    logger_.error("Dropped on_audio_data: frame length out of range");
    return;
  }
  const KestrelBuffer samples{frame.frameLength * sizeof(float),
                              reinterpret_cast<const std::uint8_t*>(frame.floatChannels[0])};
  KESTREL_FORWARD(on_audio_data, &samples, *id, static_cast<std::uint64_t>(timestampNs),
                  static_cast<std::uint64_t>(durationNs));
}

void KestrelBridge::withKestrelVideoBuffer(const VideoFrame& frame,
                                           const std::function<void(const KestrelVideoBuffer&)>& body) {
  const char* format = frame.format == PixelFormat::bgra                      ? "BGRA"
                       : frame.format == PixelFormat::yuv420BiPlanarFullRange ? "I420"
                                                                              : "UNKNOWN";
  if (frame.dataSize == 0) {
    logger_.error("non-contiguous frame detected! this could do bad things!");
    return;
  }
  if (frame.planeCount > 0) {
    control_->fallbackLogger.error("Somehow got multiplanar video frame -- this should never happen.");
    return;
  }
  if (frame.width > std::numeric_limits<std::uint32_t>::max() || frame.height > std::numeric_limits<std::uint32_t>::max() ||
      frame.bytesPerRow > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) || !frame.baseAddress ||
      (frame.height != 0 && frame.bytesPerRow > frame.dataSize / frame.height)) {
    logger_.error("Dropped a video frame whose size does not fit its description");
    return;
  }
  KestrelVideoBuffer buffer{};
  buffer.width = static_cast<std::uint32_t>(frame.width);
  buffer.height = static_cast<std::uint32_t>(frame.height);
  buffer.rotation = 0;
  const std::string formatCopy = format;
  buffer.format = formatCopy.c_str();
  buffer.stride[0] = static_cast<std::int32_t>(frame.bytesPerRow);
  buffer.nplanes = 1;
  buffer.data = KestrelBuffer{frame.height * frame.bytesPerRow, frame.baseAddress};
  body(buffer);
}

}  // namespace plenum
