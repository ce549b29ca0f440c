#include "platform/native/pulse_microphone.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace platform::native {

namespace {

// A bound on waiting for the sound server's answers (not a product delay).
constexpr auto kAnswerTimeout = std::chrono::seconds(2);
constexpr int kPollMicroseconds = 100'000;

struct Query {
  bool wantMonitor = false;
  bool done = false;
  bool found = false;
};

void onSource(pa_context*, const pa_source_info* info, int last, void* data) {
  auto* query = static_cast<Query*>(data);
  if (last) {
    query->done = true;
    return;
  }
  if (info && (info->monitor_of_sink != PA_INVALID_INDEX) == query->wantMonitor) query->found = true;
}

// Lists the server's sources and looks for an input (or a monitor).
bool hasSource(bool monitor) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), monitor ? "system audio check" : "microphone check");
  bool found = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    auto step = [&] {
      if (pa_mainloop_prepare(loop, kPollMicroseconds) < 0) return false;
      if (pa_mainloop_poll(loop) < 0) return false;
      return pa_mainloop_dispatch(loop) >= 0 && std::chrono::steady_clock::now() < deadline;
    };
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && step()) {
    }
    if (state == PA_CONTEXT_READY) {
      Query query;
      query.wantMonitor = monitor;
      pa_operation* operation = pa_context_get_source_info_list(context, onSource, &query);
      while (operation && !query.done && step()) {
      }
      if (operation) pa_operation_unref(operation);
      found = query.found;
    }
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return found;
}

}  // namespace

bool hasMicrophone() { return hasSource(false); }
bool hasOutputMonitor() { return hasSource(true); }

}  // namespace platform::native
