#pragma once
// AtspiThread: the one thread on which this process talks to the
// accessibility bus. libatspi is not thread-safe, so every call into it runs
// here: the thread owns a GLib main context that libatspi uses for its bus
// connection and event delivery, connects (atspi_init) at start and
// disconnects (atspi_exit) at the end. Internal to platform_atspi.
// Thread-safe.

#include <functional>
#include <memory>

namespace platform::native {

class AtspiThread {
 public:
  // The thread of this process while anything uses it: the first user starts
  // it, the last one's release stops it (so a later one connects afresh).
  static std::shared_ptr<AtspiThread> shared();

  AtspiThread();
  ~AtspiThread();  // disconnects, stops and joins the thread
  AtspiThread(const AtspiThread&) = delete;
  AtspiThread& operator=(const AtspiThread&) = delete;

  // True when libatspi connected to the accessibility bus.
  bool connected() const;

  // Runs `work` on the thread and waits for it; inline when called there.
  // False (without running it) once the thread has stopped.
  bool run(const std::function<void()>& work);
  // Runs `work` on the thread later, from its main loop (never inline, never
  // inside another call into libatspi). Dropped once the thread has stopped.
  void post(std::function<void()> work);
  bool isCurrent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
