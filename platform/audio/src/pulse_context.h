#pragma once
// PulseContext: one connection to the sound server on a threaded main loop
// of its own. Calls into libpulse run with the loop locked (Guard); answers
// come back on the loop's thread, where callbacks signal the waiter. Waits
// are bounded (five seconds unless the constructor says otherwise), so a
// server that stops answering fails a call instead of hanging it. A
// connection that failed (or could not subscribe to events) is made again
// by the next call.
// Internal to the PulseAudio backends.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace platform::native {

class PulseContext {
 public:
  explicit PulseContext(std::string clientName, std::chrono::milliseconds answerBound = std::chrono::seconds(5));
  ~PulseContext();
  PulseContext(const PulseContext&) = delete;
  PulseContext& operator=(const PulseContext&) = delete;

  // Holds the loop's lock; a no-op on the loop's own thread, which holds it.
  class Guard {
   public:
    explicit Guard(PulseContext& pulse);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    PulseContext& pulse_;
    bool locked_;
  };

  // Under the guard: connects when not connected (or no longer). Fails with
  // the code "audio.unavailable" when no server answers.
  base::Status connectLocked();
  // Under the guard: the connected context, or null.
  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  bool inLoopThread() const;

  // Under the guard: waits until `done` holds, the connection fails or the
  // bound passes (the constructor's when none). True when `done` held.
  // Callbacks call signal().
  bool waitLocked(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> bound = std::nullopt);
  // Under the guard: waits for the operation to end, then drops it.
  bool waitLocked(pa_operation* operation);
  void signal();

  // Called on the loop's thread for every event of the server the
  // connection subscribed to; set before subscribing.
  using EventHandler = std::function<void(pa_subscription_event_type_t type, std::uint32_t index)>;
  // Under the guard: subscribes the connection (and every later one) to
  // the events of `mask`.
  base::Status subscribeLocked(pa_subscription_mask_t mask, EventHandler handler);

  // The server's last error as text.
  std::string lastError() const;

 private:
  void dropContextLocked();
  static void onState(pa_context* context, void* self);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

  const std::string clientName_;
  const std::chrono::milliseconds answerBound_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_subscription_mask_t mask_ = PA_SUBSCRIPTION_MASK_NULL;
  EventHandler eventHandler_;
};

// The error every backend call reports when the server is not there.
base::Error pulseUnavailable(const std::string& detail);

}  // namespace platform::native
