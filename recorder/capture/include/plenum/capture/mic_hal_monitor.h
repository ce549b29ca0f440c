#pragma once
// MicHalMonitor: the process-wide reader of which applications hold the
// microphone, from the sound server's record streams. It listens for
// changes of the record streams, merges bursts of them into one
// recomputation at most every 50 ms, and recomputes every 3 seconds as a
// safety net. Each recomputation finds, among the programs its subscribers
// care about (ApplicationProgram: by application id and, where given, the
// folder of the executable), those that record now (a stream that is not
// paused), and hands the sorted list of attributions ("mic:" + the
// program's attribution id) to every subscriber, also when nothing changed.
// A stream counts for the programs its process belongs to; a helper that
// belongs to none counts for those of its nearest ancestor that belongs to
// one (its parent processes are walked). Our own process never counts.
//
// One instance is made by the process entry and shared by the detectors.
// The record-stream work and the handlers run on its own queue. Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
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

  // Subscribes a handler for one program; it gets the last list at once
  // (when there is one) and every list after, on the monitor's queue. The
  // first subscription starts the monitor.
  base::Uuid subscribe(const ApplicationProgram& program, AttributionHandler handler);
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
  // The subscribed programs a record stream of `pid` counts for.
  std::vector<ApplicationProgram> programsOf(int pid, const std::vector<ApplicationProgram>& subscribed) const;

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
