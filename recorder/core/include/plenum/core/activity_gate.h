#pragma once
// ActivityGate: lets calls pass until it is closed, and lets the closer wait
// for the calls still running on other threads (never for its own thread,
// so a call may close the gate it runs through). Thread-safe.

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace plenum {

class ActivityGate {
 public:
  // Held while a call runs; converts to false when the gate was closed.
  class Pass {
   public:
    Pass() = default;
    explicit Pass(ActivityGate* gate) : gate_(gate) {}
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->leave();
    }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    ActivityGate* gate_ = nullptr;
  };

  Pass enter();
  // Refuses later calls and waits until no call runs on another thread.
  // Returns false when it was closed already (it still waits).
  bool close();
  bool isClosed() const;

 private:
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;
  std::map<std::thread::id, int> running_;
};

}  // namespace plenum
