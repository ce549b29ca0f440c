#include "pulse_context.h"

#include <pulse/rtclock.h>

#include <stdexcept>

namespace platform::native {

base::Error pulseUnavailable(const std::string& detail) {
  return base::Error{"audio.unavailable", "The sound server is not available: " + detail};
}

PulseContext::PulseContext(std::string clientName, std::chrono::milliseconds answerBound)
    : clientName_(std::move(clientName)), answerBound_(answerBound) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
    if (loop_) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseContext::~PulseContext() {
  if (!loop_) return;
  {
    Guard guard(*this);
    dropContextLocked();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

PulseContext::Guard::Guard(PulseContext& pulse) : pulse_(pulse), locked_(pulse.loop_ && !pulse.inLoopThread()) {
  if (locked_) pa_threaded_mainloop_lock(pulse_.loop_);
}

PulseContext::Guard::~Guard() {
  if (locked_) pa_threaded_mainloop_unlock(pulse_.loop_);
}

bool PulseContext::inLoopThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

void PulseContext::signal() {
  if (loop_) pa_threaded_mainloop_signal(loop_, 0);
}

void PulseContext::onState(pa_context*, void* self) { static_cast<PulseContext*>(self)->signal(); }

void PulseContext::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
  auto* pulse = static_cast<PulseContext*>(self);
  if (pulse->eventHandler_) pulse->eventHandler_(type, index);
}

void PulseContext::dropContextLocked() {
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

base::Status PulseContext::connectLocked() {
  if (!loop_) return base::failure(pulseUnavailable("no main loop"));
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return {};
  dropContextLocked();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
  if (!context_) return base::failure(pulseUnavailable("cannot create a context"));
  pa_context_set_state_callback(context_, &PulseContext::onState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    auto error = pulseUnavailable(lastError());
    dropContextLocked();
    return base::failure(std::move(error));
  }
  const bool ready = waitLocked([this] {
    auto state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
    auto error = pulseUnavailable(ready ? lastError() : "no answer");
    dropContextLocked();
    return base::failure(std::move(error));
  }
  if (mask_ != PA_SUBSCRIPTION_MASK_NULL) {
    pa_context_set_subscribe_callback(context_, &PulseContext::onEvent, this);
    if (!waitLocked(pa_context_subscribe(context_, mask_, nullptr, nullptr))) {
      // Not kept: a connection that hears no events would be taken for one
      // that does.
      dropContextLocked();
      return base::failure(pulseUnavailable("cannot subscribe to events"));
    }
  }
  return {};
}

namespace {

struct Deadline {
  PulseContext* pulse;
  bool passed = false;
};

void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  deadline->passed = true;
  deadline->pulse->signal();
}

}  // namespace

bool PulseContext::waitLocked(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> bound) {
  if (done()) return true;
  // The loop's thread cannot wait for itself.
  if (!loop_ || !context_ || inLoopThread()) return false;
  Deadline deadline{this};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(bound.value_or(answerBound_).count()) * 1000, &onDeadline,
      &deadline);
  bool held = false;
  while (!(held = done()) && !deadline.passed && timer) {
    if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
    pa_threaded_mainloop_wait(loop_);
  }
  if (!held) held = done();
  if (timer) api->time_free(timer);
  return held;
}

bool PulseContext::waitLocked(pa_operation* operation) {
  if (!operation) return false;
  pa_operation_set_state_callback(
      operation, [](pa_operation*, void* self) { static_cast<PulseContext*>(self)->signal(); }, this);
  const bool done = waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  if (!done) pa_operation_cancel(operation);
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  const bool finished = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done && finished;
}

base::Status PulseContext::subscribeLocked(pa_subscription_mask_t mask, EventHandler handler) {
  eventHandler_ = std::move(handler);
  mask_ = mask;
  if (auto connected = connectLocked(); !connected) return connected;
  pa_context_set_subscribe_callback(context_, &PulseContext::onEvent, this);
  if (!waitLocked(pa_context_subscribe(context_, mask_, nullptr, nullptr))) {
    dropContextLocked();
    return base::failure(pulseUnavailable("cannot subscribe to events"));
  }
  return {};
}

std::string PulseContext::lastError() const {
  return context_ ? pa_strerror(pa_context_errno(context_)) : "not connected";
}

}  // namespace platform::native
