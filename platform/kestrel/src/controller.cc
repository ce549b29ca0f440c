#include "controller.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "audio_mixer.h"
#include "bot.h"
#include "media_file.h"
#include "trace.h"

namespace kestrel {
namespace {

constexpr std::size_t kMaxQueuedWork = 4096;
constexpr std::uint64_t kMaxAudioBytes = AudioMixer::kRate * 4 * 10;  // 10 s of samples
constexpr std::uint32_t kMaxVideoSide = 16384;

// Directives that shape set-up; everything else is a step of the bot thread.
bool isDirective(const std::string& name) {
  return name == "fail_boot" || name == "null_bot" || name == "null_controller" || name == "null_callbacks" ||
         name == "null_user_data" || name == "null_entry" || name == "idb_scan" || name == "drop_media" ||
         name == "slow_finish";
}

std::string stemFor(const std::string& windowId) {
  std::string stem;
  for (char c : windowId) stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  if (stem.empty()) stem = "recording";
  return "kestrel-" + stem.substr(0, 80);
}

std::uint32_t finishDelay(const Script& script) {
  const nlohmann::json* step = script.find("slow_finish");
  if (!step) return 0;
  auto ms = step->find("ms");
  return ms != step->end() && ms->is_number_unsigned() ? ms->get<std::uint32_t>() : 0;
}

std::string copyText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

Controller::Controller(std::shared_ptr<Bot> bot, std::string apiUrl, std::string uploadToken, Script script)
    : bot_(std::move(bot)),
      apiUrl_(std::move(apiUrl)),
      uploadToken_(std::move(uploadToken)),
      script_(std::move(script)),
      dropMedia_(script_.find("drop_media") != nullptr),
      finishDelayMs_(finishDelay(script_)),
      mixer_(std::make_unique<AudioMixer>()) {
  fillCallbacks(table_, this);
  handle_.callbacks = &table_;
}

Controller::~Controller() { shutdown(); }

void Controller::launch() {
  std::lock_guard lock(mutex_);
  if (launched_ || shutDown_) return;
  launched_ = true;
  if (script_.find("null_callbacks")) handle_.callbacks = nullptr;
  if (script_.find("null_user_data")) table_.user_data = nullptr;
  for (const auto& step : script_.steps) {
    if (step.value("do", "") != "null_entry") continue;
    // Clears one entry by name: the table's entries are listed in kestrel.h order.
    static const char* const names[] = {"on_ready", "on_call_init", "on_in_call", "on_audio_data",
                                        "on_call_ended", "on_participant_join"};
    const std::string entry = step.value("entry", "");
    if (entry == names[0]) table_.on_ready = nullptr;
    if (entry == names[1]) table_.on_call_init = nullptr;
    if (entry == names[2]) table_.on_in_call = nullptr;
    if (entry == names[3]) table_.on_audio_data = nullptr;
    if (entry == names[4]) table_.on_call_ended = nullptr;
    if (entry == names[5]) table_.on_participant_join = nullptr;
  }
  mediaThread_ = std::thread([this] { runMedia(); });
  botThread_ = std::thread([this] { runBot(); });
}

void Controller::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    shutDown_ = true;
    callSeen_.notify_all();
    workQueued_.notify_all();
  }
  for (std::thread* thread : {&botThread_, &mediaThread_}) {
    if (!thread->joinable()) continue;
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();  // the bot thread itself asked; it ends after this step
    } else {
      thread->join();
    }
  }
}

bool Controller::accept(const char* name, bool media) {
  std::lock_guard lock(mutex_);
  if (shutDown_) {
    if (media) {
      Trace::instance().count((std::string("ignored ") + name).c_str());
    } else {
      Trace::instance().record(std::string("ignored ") + name);
    }
    return false;
  }
  if (media) {
    Trace::instance().count(name);
  } else {
    Trace::instance().record(name);
  }
  // Only a bot step waiting for this call needs to look again; media calls
  // come a hundred times a second.
  ++seen_[name];
  if (awaited_ == name) callSeen_.notify_all();
  return true;
}

bool Controller::waitFor(const std::string& call, int count, std::int64_t timeoutMs) {
  std::unique_lock lock(mutex_);
  auto done = [&] { return shutDown_ || seen_[call] >= count; };
  awaited_ = call;
  bool seen = true;
  if (timeoutMs <= 0) {
    callSeen_.wait(lock, done);
  } else {
    seen = callSeen_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  }
  awaited_.clear();
  return seen && !shutDown_;
}

void Controller::runBot() {
  std::vector<nlohmann::json> steps;
  for (const auto& step : script_.steps) {
    if (!isDirective(step.value("do", ""))) steps.push_back(step);
  }
  if (steps.empty()) {
    steps.push_back({{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}});
    steps.push_back({{"do", "done"}});
  }
  for (const auto& step : steps) {
    {
      std::lock_guard lock(mutex_);
      if (shutDown_) return;
    }
    runStep(step);
  }
}

void Controller::runStep(const nlohmann::json& step) {
  const std::string action = step.value("do", "");
  if (action == "wait_for") {
    const std::string call = step.value("call", "");
    if (!waitFor(call, step.value("count", 1), step.value("timeout_ms", 10000))) {
      Runtime::instance().log("WARN", "script gave up waiting for " + call);
    }
  } else if (action == "bot") {
    bot_->invoke(step.value("op", ""), step);
  } else if (action == "done") {
    bot_->invoke("report_done");
  } else if (action == "error") {
    auto message = step.find("message");
    nlohmann::json args = {{"message", message == step.end()   ? std::string("{}")
                                       : message->is_string() ? message->get<std::string>()
                                                              : message->dump()}};
    bot_->invoke("report_error", args);
  } else if (action == "event") {
    auto payload = step.find("payload");
    const std::string json = payload == step.end() ? "{}" : payload->dump();
    const std::string type = step.value("type", "");
    Trace::instance().record("trigger_event " + type);
    Runtime::instance().triggerEvent(type, json);
  } else if (action == "storm") {
    bot_->startStorm(step.value("op", ""), step.value("threads", 2), step);
  } else if (action == "log") {
    Runtime::instance().log(step.value("level", "INFO"), step.value("message", ""));
  } else {
    Runtime::instance().log("WARN", "unknown script step: " + step.dump());
  }
}

void Controller::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  if (work_.size() >= kMaxQueuedWork) {
    if (dropped_++ == 0) Runtime::instance().log("WARN", "media queue full; dropping frames");
    return;
  }
  work_.push_back(std::move(task));
  workQueued_.notify_one();
}

void Controller::runMedia() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      workQueued_.wait(lock, [&] { return shutDown_ || !work_.empty(); });
      if (work_.empty()) break;  // shut down and drained
      task = std::move(work_.front());
      work_.pop_front();
    }
    task();
  }
  if (auto rest = mixer_->drain(); rest && audioFile_) {
    std::vector<std::uint8_t> bytes(rest->samples.size() * sizeof(float));
    std::memcpy(bytes.data(), rest->samples.data(), bytes.size());
    const std::uint64_t duration = rest->samples.size() * 1'000'000'000ull / AudioMixer::kRate;
    audioFile_->push(std::move(bytes), rest->ptsNs, duration);
  }
  // One after another, each within its own bound. A kind whose file could
  // not be made has none.
  auto finish = [this](const std::unique_ptr<MediaFile>& file) {
    if (!file) return;
    file->slowFinishing(finishDelayMs_);
    file->finish();
  };
  finish(audioFile_);
  for (const auto& [kind, file] : videoFiles_) finish(file);
}

void Controller::callInit(const char* spec) {
  auto parsed = nlohmann::json::parse(copyText(spec), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    Runtime::instance().log("ERROR", "call setup is not a JSON object");
    return;
  }
  std::string directory = parsed.value("recording_path", "");
  std::string stem = stemFor(parsed.value("desktop_window_id", ""));
  post([this, directory, stem] {
    struct stat info {};
    if (directory.empty() || directory[0] != '/' || ::stat(directory.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      Runtime::instance().log("ERROR", "recording path is not a folder; media is not written");
      return;
    }
    outputDirectory_ = directory;
    stem_ = stem;
  });
}

void Controller::audio(const KestrelBuffer* samples, std::int32_t participant, std::uint64_t timestampNs,
                       std::uint64_t durationNs) {
  if (!samples || samples->len % sizeof(float) != 0 || samples->len > kMaxAudioBytes ||
      (samples->len > 0 && !samples->buf)) {
    Runtime::instance().log("ERROR", "on_audio_data: malformed buffer from participant " + std::to_string(participant));
    return;
  }
  if (dropMedia_) return;
  std::vector<float> copy(samples->len / sizeof(float));
  if (!copy.empty()) std::memcpy(copy.data(), samples->buf, samples->len);
  post([this, copy = std::move(copy), timestampNs] {
    if (outputDirectory_.empty()) return;
    for (auto& chunk : mixer_->add(timestampNs, copy.data(), copy.size())) {
      if (!audioFile_) audioFile_ = MediaFile::createAudio(outputDirectory_, stem_);
      if (!audioFile_) return;
      std::vector<std::uint8_t> bytes(chunk.samples.size() * sizeof(float));
      std::memcpy(bytes.data(), chunk.samples.data(), bytes.size());
      const std::uint64_t duration = chunk.samples.size() * 1'000'000'000ull / AudioMixer::kRate;
      audioFile_->push(std::move(bytes), chunk.ptsNs, duration);
    }
  });
  (void)durationNs;
}

void Controller::video(const char* kind, const KestrelVideoBuffer* frame, std::uint64_t timestampNs,
                       std::uint64_t durationNs) {
  if (!frame || !frame->format || frame->nplanes != 1 || frame->width == 0 || frame->height == 0 ||
      frame->width > kMaxVideoSide || frame->height > kMaxVideoSide || frame->stride[0] <= 0 ||
      !frame->data.buf) {
    Runtime::instance().log("ERROR", std::string(kind) + ": malformed video frame");
    return;
  }
  const std::uint64_t row = static_cast<std::uint64_t>(frame->width) * 4;
  const std::uint64_t stride = static_cast<std::uint64_t>(frame->stride[0]);
  const std::uint64_t offset = frame->offset[0];
  if (std::strcmp(frame->format, "BGRA") != 0 || stride < row || offset > frame->data.len ||
      stride * (frame->height - 1) + row > frame->data.len - offset) {
    Runtime::instance().log("ERROR", std::string(kind) + ": video frame layout does not fit its buffer");
    return;
  }
  if (dropMedia_ || (std::strcmp(kind, "video") != 0 && std::strcmp(kind, "screen") != 0)) return;
  std::vector<std::uint8_t> pixels(row * frame->height);
  for (std::uint32_t y = 0; y < frame->height; ++y) {
    std::memcpy(pixels.data() + y * row, frame->data.buf + offset + y * stride, row);
  }
  post([this, kind = std::string(kind), width = frame->width, height = frame->height, pixels = std::move(pixels),
        timestampNs, durationNs]() mutable {
    writeVideo(kind, width, height, std::move(pixels), timestampNs, durationNs);
  });
}

void Controller::writeVideo(const std::string& kind, std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> pixels, std::uint64_t timestampNs,
                            std::uint64_t durationNs) {
  if (outputDirectory_.empty()) return;
  auto& file = videoFiles_[kind];
  if (!file) {
    file = MediaFile::createVideo(outputDirectory_, stem_, kind, width, height);
    firstVideoNs_[kind] = timestampNs;
  }
  if (!file || file->width() != width || file->height() != height) return;  // one size per file
  const std::uint64_t first = firstVideoNs_[kind];
  if (timestampNs < first) return;
  file->push(std::move(pixels), timestampNs - first, durationNs);
}

void Controller::debugFile(const char* path, const char* uploadKey) {
  if (!path || !uploadKey) {
    Runtime::instance().log("ERROR", "on_debug_file without a path or key");
    return;
  }
  struct stat info {};
  if (::lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    Runtime::instance().log("ERROR", std::string("debug file is not a regular file: ") + uploadKey);
    return;
  }
  Trace::instance().record(std::string("debug-file ") + uploadKey + " " + std::to_string(info.st_size));
  // "Uploaded": kept under its key in KESTREL_DEBUG_FILES where that names a
  // folder (so a test can read the recording's logs), else dropped.
  const char* keep = std::getenv("KESTREL_DEBUG_FILES");
  const char* slash = std::strrchr(uploadKey, '/');
  const std::string name = slash ? slash + 1 : uploadKey;
  if (keep && *keep && !name.empty() && name != "." && name != ".." &&
      ::rename(path, (std::string(keep) + "/" + name).c_str()) == 0) {
    return;
  }
  ::unlink(path);
}

// --- The callback table.
namespace {

std::shared_ptr<Controller> live(void* userData, const char* name, bool media = false) {
  auto controller = Runtime::instance().controllerForUserData(userData);
  if (!controller) {
    Trace::instance().record(std::string("unknown user_data ") + name);
    return nullptr;
  }
  return controller->accept(name, media) ? controller : nullptr;
}

#define KESTREL_PLAIN(entry) \
  +[](void* u) { live(u, #entry); }
#define KESTREL_TEXT(entry) \
  +[](void* u, const char*) { live(u, #entry); }
#define KESTREL_ID(entry) \
  +[](void* u, std::int32_t) { live(u, #entry); }
#define KESTREL_PERSON(entry) \
  +[](void* u, std::int32_t, const char*, const bool*, const char*) { live(u, #entry); }

}  // namespace

void fillCallbacks(KestrelCallbacks& t, void* userData) {
  t.user_data = userData;
  t.on_ready = KESTREL_PLAIN(on_ready);
  t.on_call_init = +[](void* u, const char* spec) {
    if (auto c = live(u, "on_call_init")) c->callInit(spec);
  };
  t.on_joining_call = KESTREL_PLAIN(on_joining_call);
  t.on_in_waiting_room = KESTREL_PLAIN(on_in_waiting_room);
  t.on_in_call = KESTREL_PLAIN(on_in_call);
  t.on_recording_permission_allowed = KESTREL_PLAIN(on_recording_permission_allowed);
  t.on_recording_permission_denied = KESTREL_TEXT(on_recording_permission_denied);
  t.on_media_started = KESTREL_PLAIN(on_media_started);
  t.on_media_paused = KESTREL_PLAIN(on_media_paused);
  t.on_video_output_ready = KESTREL_PLAIN(on_video_output_ready);
  t.on_video_output_started = KESTREL_PLAIN(on_video_output_started);
  t.on_video_output_paused = KESTREL_PLAIN(on_video_output_paused);
  t.on_call_ended = +[](void* u, const char* code) { live(u, "on_call_ended"); (void)code; };
  t.on_join_error = +[](void* u, const char*, const char*, const char*) { live(u, "on_join_error"); };
  t.on_fatal = +[](void* u, const char*, const char*) { live(u, "on_fatal"); };
  t.on_retryable_error = +[](void* u, const char*, const char*, bool) { live(u, "on_retryable_error"); };
  t.on_metadata = +[](void* u, const char*, const char*, const char*, const char*) { live(u, "on_metadata"); };
  t.on_subscribe_inbound = KESTREL_TEXT(on_subscribe_inbound);
  t.on_unsubscribe_inbound = KESTREL_TEXT(on_unsubscribe_inbound);
  t.on_chat_message = +[](void* u, std::int32_t, const char*, const char*, const char*) {
    live(u, "on_chat_message");
  };
  t.on_participant_in_waiting_room = KESTREL_PERSON(on_participant_in_waiting_room);
  t.on_participant_join = +[](void* u, std::int32_t id, const char* name, const bool* isHost, const char*) {
    if (!live(u, "on_participant_join")) return;
    Trace::instance().record("participant " + std::to_string(id) + " " + copyText(name) +
                             (isHost && *isHost ? " host" : ""));
  };
  t.on_participant_update = KESTREL_PERSON(on_participant_update);
  t.on_participant_leave = KESTREL_ID(on_participant_leave);
  t.on_participant_audio_on = KESTREL_ID(on_participant_audio_on);
  t.on_participant_audio_on_w_caps = +[](void* u, std::int32_t, const char*) {
    live(u, "on_participant_audio_on_w_caps");
  };
  t.on_participant_audio_off = KESTREL_ID(on_participant_audio_off);
  t.on_participant_video_on = KESTREL_ID(on_participant_video_on);
  t.on_participant_video_off = KESTREL_ID(on_participant_video_off);
  t.on_participant_screen_on = KESTREL_ID(on_participant_screen_on);
  t.on_participant_screen_off = KESTREL_ID(on_participant_screen_off);
  t.on_active_speaker_change = +[](void* u, const std::int32_t* id, const double*) {
    if (!live(u, "on_active_speaker_change")) return;
    Trace::instance().record("speaker " + (id ? std::to_string(*id) : std::string("none")));
  };
  t.on_active_speaker_set_change = +[](void* u, std::int32_t, const std::int32_t* ids, std::uint64_t count) {
    if (!live(u, "on_active_speaker_set_change")) return;
    if (count > 100000 || (count > 0 && !ids)) {
      Runtime::instance().log("ERROR", "on_active_speaker_set_change: malformed id list");
      return;
    }
    std::vector<std::int32_t> copy(ids, ids + count);
    (void)copy;
  };
  t.on_audio_data = +[](void* u, const KestrelBuffer* samples, std::int32_t id, std::uint64_t ts, std::uint64_t d) {
    if (auto c = live(u, "on_audio_data", true)) c->audio(samples, id, ts, d);
  };
  t.on_video_data = +[](void* u, const KestrelVideoBuffer* frame, std::int32_t) {
    if (auto c = live(u, "on_video_data", true)) c->video("participant", frame, 0, 0);
  };
  t.on_mixed_rects = +[](void* u, const char* rects) {
    if (!live(u, "on_mixed_rects")) return;
    Trace::instance().record("rects " + copyText(rects));
  };
  t.on_mixed_rects_video_data = +[](void* u, const KestrelVideoBuffer* frame, std::uint64_t ts, std::uint64_t d) {
    if (auto c = live(u, "on_mixed_rects_video_data", true)) c->video("video", frame, ts, d);
  };
  t.on_screen_data = +[](void* u, const KestrelVideoBuffer* frame, std::int32_t, std::uint64_t ts, std::uint64_t d) {
    if (auto c = live(u, "on_screen_data", true)) c->video("screen", frame, ts, d);
  };
  t.on_debug_file = +[](void* u, const char* path, const char* key) {
    if (auto c = live(u, "on_debug_file")) c->debugFile(path, key);
  };
  t.on_debug_file_part = +[](void* u, const KestrelBuffer* part, const char* key, bool) {
    if (!live(u, "on_debug_file_part")) return;
    if (!part || !key || (part->len > 0 && !part->buf)) {
      Runtime::instance().log("ERROR", "on_debug_file_part: malformed part");
    }
  };
  t.on_create_bot = KESTREL_TEXT(on_create_bot);
  t.on_done = KESTREL_PLAIN(on_done);
  t.on_caption_data = +[](void* u, const char*, const char*) { live(u, "on_caption_data"); };
  t.on_toggle_manual_active_speaker_detection = +[](void* u, bool) {
    live(u, "on_toggle_manual_active_speaker_detection");
  };
  t.on_set_active_speaker_detection_mode = KESTREL_ID(on_set_active_speaker_detection_mode);
  t.on_set_far_stream_active = +[](void* u, bool) { live(u, "on_set_far_stream_active"); };
  t.on_desktop_sdk_upload = +[](void* u, const char*, const char*) { live(u, "on_desktop_sdk_upload"); };
  t.on_pause_recording = KESTREL_PLAIN(on_pause_recording);
  t.on_resume_recording = KESTREL_PLAIN(on_resume_recording);
}

}  // namespace kestrel
