#pragma once
// AtspiThread: the one thread on which this process talks to the
// accessibility bus. libatspi is not thread-safe, so every call into it runs
// here: the thread owns a GLib main context that libatspi uses for its bus
// connection and event delivery, and connects (atspi_init) when it starts.
// libatspi cannot connect a second time in one process (its tables stay torn
// down after atspi_exit), so the process keeps one thread and one connection
// from the first use to its end, shared by every user in it. Internal to
// platform_atspi. Thread-safe.

#include <chrono>
#include <functional>
#include <memory>

namespace platform::native {

class AtspiThread {
 public:
  // The thread of this process: the first call starts it, connected to the
  // accessibility bus of the environment at that moment (disconnected for
  // good when there is none); it lives as long as the process.
  static std::shared_ptr<AtspiThread> shared();

  AtspiThread(const AtspiThread&) = delete;
  AtspiThread& operator=(const AtspiThread&) = delete;

  // True when libatspi connected to the accessibility bus.
  bool connected() const;

  // Runs `work` on the thread and waits for it; inline when called there.
  void run(const std::function<void()>& work);
  // Runs `work` on the thread later, from its main loop (never inline, never
  // inside another call into libatspi).
  void post(std::function<void()> work);
  // Runs `work` on the thread once `delay` has passed, from its main loop
  // (a timer of the loop: the thread goes on with other work meanwhile).
  void postAfter(std::chrono::milliseconds delay, std::function<void()> work);
  bool isCurrent() const;

 private:
  AtspiThread();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
