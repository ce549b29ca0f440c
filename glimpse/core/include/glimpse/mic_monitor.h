#pragma once
// MicMonitor: whether another program records from a microphone, from the
// sound server's record streams. It keeps the attribution list of the
// programs that record now ("mic:" + the program's name), each stream that
// is not paused and not on the monitor of an output, our own process left
// out. It reads the streams when started, whenever the server announces a
// change, and every 3 seconds as a safety net (which also brings it back
// after the server was unreachable).
//
// The snapshot is unknown/unknown until the first read; then the activity
// and "ok", or "error" (keeping the last list) while the server cannot be
// asked.
//
// One monitor serves every recording of the process (shared()): it starts
// with the first recording that needs it and stops when the last one ends.
// Reads run on the given executor. Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "glimpse/diagnostics_tick.h"
#include "platform/audio_capture.h"

namespace glimpse {

class MicMonitor : public std::enable_shared_from_this<MicMonitor> {
 public:
  // Builds and starts a monitor; it stops when the last reference goes.
  static std::shared_ptr<MicMonitor> start(std::shared_ptr<platform::AudioCapture> audio,
                                           std::shared_ptr<base::Executor> executor, int ownPid);
  // The process's monitor, started on first use on a queue of its own; one
  // lease per recording.
  static std::shared_ptr<MicMonitor> shared(const std::function<std::shared_ptr<platform::AudioCapture>()>& audio);

  ~MicMonitor();

  MicSnapshot snapshot() const;
  std::vector<std::string> attributions() const;

 private:
  MicMonitor(std::shared_ptr<platform::AudioCapture> audio, std::shared_ptr<base::Executor> executor, int ownPid);
  void begin();
  void refresh();
  void schedulePoll();

  const std::shared_ptr<platform::AudioCapture> audio_;
  const std::shared_ptr<base::Executor> executor_;
  const int ownPid_;
  mutable std::mutex mutex_;
  std::vector<std::string> attributions_;
  std::optional<std::string> health_;  // none while starting
  bool read_ = false;
  // The executor's.
  platform::Subscription changes_;
  base::ScopedTask poll_;
};

}  // namespace glimpse
