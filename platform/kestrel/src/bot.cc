#include "bot.h"

#include <cstring>

#include "runtime.h"
#include "trace.h"

namespace kestrel {
namespace {

std::string text(const nlohmann::json& step, const char* key, const std::string& fallback = {}) {
  auto it = step.find(key);
  if (it == step.end()) return fallback;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

template <class T>
T number(const nlohmann::json& step, const char* key, T fallback) {
  auto it = step.find(key);
  return it != step.end() && it->is_number() ? it->get<T>() : fallback;
}

}  // namespace

Bot::Bot() = default;

Bot::~Bot() {
  for (auto& thread : storm_) {
    if (thread.joinable()) thread.detach();
  }
}

bool Bot::enter() {
  std::lock_guard lock(mutex_);
  if (noop_ || shutDown_) return false;
  ++running_[std::this_thread::get_id()];
  return true;
}

void Bot::leave() {
  std::lock_guard lock(mutex_);
  auto it = running_.find(std::this_thread::get_id());
  if (it != running_.end() && --it->second == 0) running_.erase(it);
  idle_.notify_all();
}

void Bot::waitForOthersLocked(std::unique_lock<std::mutex>& lock) {
  idle_.wait(lock, [&] {
    for (const auto& [thread, count] : running_) {
      if (thread != std::this_thread::get_id() && count > 0) return false;
    }
    return true;
  });
}

void Bot::setNoop() {
  std::unique_lock lock(mutex_);
  noop_ = true;
  waitForOthersLocked(lock);
}

bool Bot::isNoop() {
  std::lock_guard lock(mutex_);
  return noop_ || shutDown_;
}

void Bot::shutdown() {
  std::vector<std::thread> storm;
  {
    std::unique_lock lock(mutex_);
    if (shutDown_) return;
    shutDown_ = true;
    noop_ = true;
    waitForOthersLocked(lock);
    storm.swap(storm_);
  }
  for (auto& thread : storm) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void Bot::startStorm(const std::string& name, int threads, nlohmann::json step) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  for (int i = 0; i < threads; ++i) {
    storm_.emplace_back([this, name, step] {
      while (!isNoop()) invoke(name, step);
    });
  }
}

bool Bot::invoke(const std::string& name, const nlohmann::json& step) {
  if (!enter()) return false;
  Trace::instance().count(("bot." + name).c_str());
  const int result = call(name, step);
  leave();
  return result >= 0;
}

// Calls the operation with its arguments; -1 for an unknown name or a
// missing function.
int Bot::call(const std::string& name, const nlohmann::json& step) {
  KestrelBot& b = table_;
  void* u = b.user_data;
  auto str = [&](const char* key) { return text(step, key); };
  if (name == "configure_platform" && b.configure_platform) return b.configure_platform(u, str("platform").c_str());
  if (name == "join_call" && b.join_call) return b.join_call(u, str("info").c_str());
  if (name == "leave_call" && b.leave_call) return b.leave_call(u, str("reason").c_str());
  if (name == "restart" && b.restart) return b.restart(u);
  if ((name == "get_screenshot" && b.get_screenshot) || (name == "get_dom_snapshot" && b.get_dom_snapshot)) {
    std::vector<std::uint8_t> storage(64);
    KestrelOutputBuffer out{storage.size(), storage.data()};
    return name == "get_screenshot" ? b.get_screenshot(u, &out) : b.get_dom_snapshot(u, &out);
  }
  if (name == "request_recording_permission" && b.request_recording_permission) {
    return b.request_recording_permission(u);
  }
  if (name == "force_start_recording" && b.force_start_recording) return b.force_start_recording(u);
  if (name == "handle_inbound_message" && b.handle_inbound_message) {
    return b.handle_inbound_message(u, str("message").c_str());
  }
  if (name == "get_video_caps" || name == "get_audio_caps" || name == "get_output_video_caps") {
    auto fn = name == "get_video_caps" ? b.get_video_caps
              : name == "get_audio_caps" ? b.get_audio_caps : b.get_output_video_caps;
    if (!fn) return -1;
    const char* caps = nullptr;
    const int result = fn(u, step.value("null_out", false) ? nullptr : &caps);
    Trace::instance().record("bot." + name + " -> " + (caps ? std::string(caps) : "(none)"));
    return result;
  }
  if (name == "output_video_frame" && b.output_video_frame) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    KestrelOutputVideoBuffer frame{16, 16, {pixels.size(), pixels.data()}};
    return b.output_video_frame(u, &frame);
  }
  if (name == "output_video_started" && b.output_video_started) return b.output_video_started(u);
  if (name == "send_chat_message" && b.send_chat_message) {
    std::int32_t to = number<std::int32_t>(step, "to", 0);
    return b.send_chat_message(u, str("text").c_str(), step.contains("to") ? &to : nullptr);
  }
  if (name == "admit_participant" && b.admit_participant) return b.admit_participant(u, number(step, "id", 0));
  if (name == "kick_participant" && b.kick_participant) return b.kick_participant(u, number(step, "id", 0));
  if (name == "hold_participant" && b.hold_participant) return b.hold_participant(u, number(step, "id", 0));
  if (name == "pin_participant" && b.pin_participant) {
    std::int32_t id = number<std::int32_t>(step, "id", 0);
    return b.pin_participant(u, step.contains("id") ? &id : nullptr);
  }
  if (name == "toggle_camera" && b.toggle_camera) return b.toggle_camera(u, step.value("on", true));
  if (name == "toggle_screenshare" && b.toggle_screenshare) return b.toggle_screenshare(u, step.value("on", true));
  if (name == "toggle_microphone" && b.toggle_microphone) return b.toggle_microphone(u, step.value("on", true));
  if (name == "terminate" && b.terminate) return b.terminate(u);
  if (name == "report_desktop_sdk_upload_progress" && b.report_desktop_sdk_upload_progress) {
    return b.report_desktop_sdk_upload_progress(u, number<std::uint32_t>(step, "value", 0));
  }
  if (name == "report_done" && b.report_done) return b.report_done(u);
  if (name == "trigger_desktop_sdk_event" && b.trigger_desktop_sdk_event) {
    auto payload = step.find("payload");
    const std::string json = payload == step.end() ? "{}" : payload->is_string() ? payload->get<std::string>()
                                                                                 : payload->dump();
    return b.trigger_desktop_sdk_event(u, str("type").c_str(), json.c_str());
  }
  if (name == "report_error" && b.report_error) return b.report_error(u, str("message").c_str());
  Runtime::instance().log("WARN", "script names no callable bot operation: " + name);
  return -1;
}

}  // namespace kestrel
