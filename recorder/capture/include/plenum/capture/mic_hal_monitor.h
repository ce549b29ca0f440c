#pragma once
// MicHalMonitor: the process-wide reader of which applications hold the
// microphone, from the sound server's record streams. It listens for
// changes of the record streams, merges bursts of them into one
// recomputation at most every 50 ms, and recomputes every 3 seconds as a
// safety net. Each recomputation finds, among the applications its
// subscribers care about, those that record now (a stream that is not
// paused), and hands the sorted list of attributions ("mic:" + application
// id) to every subscriber, also when nothing changed. A helper process is
// counted for the nearest ancestor whose application a subscriber cares
// about (its parent processes are walked), else for its own application.
// Our own process never counts.
//
// One instance is made by the process entry and shared by the detectors.
// The record-stream work and the handlers run on its own queue. Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/executor.h"
#include "platform/subscription.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/mic_attribution_publisher.h"

namespace plenum {

class MicHalMonitor : public std::enable_shared_from_this<MicHalMonitor> {
 public:
  static std::shared_ptr<MicHalMonitor> create(const CaptureEnvironment& environment);

  // Whether the sound server's record streams can be read here.
  bool isSupported() const;

  // Subscribes a handler for one application; it gets the last list at
  // once (when there is one) and every list after, on the monitor's queue.
  // The first subscription starts the monitor.
  base::Uuid subscribe(const std::string& bundleId, AttributionHandler handler);
  void unsubscribe(const base::Uuid& id);

  MicSourceHealth healthState() const { return publisher_.healthState(); }
  bool ready() const { return publisher_.ready(); }

  // "chromium, zoom": the entries without their "mic:".
  static std::string formatAttributionList(const std::vector<std::string>& attributions);

 private:
  explicit MicHalMonitor(const CaptureEnvironment& environment);
  void startIfNeeded();
  void scheduleRecompute();
  void schedulePoll();
  void recompute();
  std::optional<std::string> bundleOf(int pid, const std::set<std::string>& subscribed) const;

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const std::shared_ptr<base::Executor> halQueue_;
  MicAttributionPublisher publisher_;
  std::mutex startLock_;
  bool started_ = false;
  // The queue's.
  platform::Subscription processListListener_;
  bool recomputeScheduled_ = false;
  base::ScopedTask pollTimer_;
};

}  // namespace plenum
