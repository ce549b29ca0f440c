#pragma once
// MicActivityDetector: whether one application (its ApplicationProgram: by
// application id and, where given, the folders of its executable, as the
// process watcher tells it) uses the microphone now, for a meeting detector. It merges the evidence
// of the shared monitors (the sound server's record streams, or where those
// cannot be read the system log's privacy messages) into a Boolean state, a
// readiness flag (no answer is trusted before a source has delivered a
// complete picture), a health state and a flag for a failing log source,
// and calls a state-change callback with (previous, current) on every
// transition, including one synthetic (false, true) when the microphone is
// already in use as the detector becomes ready. Given a reader of the test
// harness's diagnostic state (test mode only), it follows that state
// instead.
//
// Deliveries are applied on the detector's own queue, in the order they
// came, and the callback runs there, so transitions are reported in order.
// The failed-once flag is set once the log source has failed and is kept
// for the rest of the process: a microphone the source may have missed
// stays possible after it recovers. The test-mode loop holds the detector
// weakly and ends with it. Thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "plenum/capture/application_program.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/capture/mic_log_stream_monitor.h"

namespace plenum {

// What the test harness reports of the microphone.
struct MicDiagnosticState {
  std::optional<std::string> micHealthState;
  std::optional<bool> micActive;
};

struct MicActivitySources {
  std::shared_ptr<MicLogStreamMonitor> logMonitor;
  std::shared_ptr<MicHalMonitor> halMonitor;
  // The process runs in test mode: PLENUM_DISABLE_MIC_MONITOR is ignored
  // (isMicMonitoringEnabled), as the meeting detectors ignore it.
  bool testMode = false;
  // In test mode, when set: the harness's state (none when it cannot be
  // read) stands for the monitors. Unset: the monitors answer in test mode
  // too.
  std::function<std::optional<MicDiagnosticState>()> readDiagnosticState;
};

class MicActivityDetector : public std::enable_shared_from_this<MicActivityDetector> {
 public:
  enum class HealthState { ok, error };
  using StateChangeCallback = std::function<void(bool previous, bool current)>;

  // True in test mode; otherwise false when PLENUM_DISABLE_MIC_MONITOR is
  // set (to anything, empty included).
  static bool isMicMonitoringEnabled(bool testMode);

  // `label` names the platform in the caller's words and is not kept.
  static std::shared_ptr<MicActivityDetector> create(const CaptureEnvironment& environment,
                                                     MicActivitySources sources, const std::string& label,
                                                     ApplicationProgram program);
  // The application by its id alone.
  static std::shared_ptr<MicActivityDetector> create(const CaptureEnvironment& environment,
                                                     MicActivitySources sources, const std::string& label,
                                                     const std::string& bundleId);
  ~MicActivityDetector();

  // Replaces the callback; it runs on the detector's queue. A callback set
  // after the detector has seen the microphone change (the monitoring starts
  // at create()) hears that change once, on the queue.
  void setStateChangeCallback(StateChangeCallback callback);

  bool isMicOn() const;
  // Also true (once ready) when the log source has failed at any time.
  bool isMicPossiblyOn() const;
  bool isHealthy() const;

 private:
  MicActivityDetector(const CaptureEnvironment& environment, MicActivitySources sources, ApplicationProgram program);
  void begin();
  // Stores a source's list (logAttributions_ or halAttributions_) on the
  // queue and recomputes the state.
  void deliver(std::optional<std::vector<std::string>> MicActivityDetector::*source,
               std::vector<std::string> attributions);
  void recomputeState();
  void testModePass();
  // Tells the callback a change it has not heard (it was set later).
  void tellMissedChange();

  const PlenumLogger logger_;
  const MicActivitySources sources_;
  const std::shared_ptr<base::Executor> queue_;
  const ApplicationProgram program_;
  // The program's attribution id: names the detector in its log lines.
  const std::string platformName_;
  const std::string micAttribution_;
  const bool usesLogMonitor_;

  mutable std::mutex mutex_;
  bool status_ = false;
  bool monitoring_ = true;
  bool ready_ = false;
  bool failedOnce_ = false;
  HealthState healthState_ = HealthState::ok;
  StateChangeCallback stateChangeCallback_;
  // The microphone state last told to a callback.
  bool toldOn_ = false;
  std::optional<base::Uuid> subscriptionId_;
  std::optional<base::Uuid> halSubscriptionId_;
  std::optional<std::vector<std::string>> logAttributions_;
  std::optional<std::vector<std::string>> halAttributions_;
  // The next test-mode pass; set only by the passes, on the queue.
  base::ScopedTask testModeTask_;
};

}  // namespace plenum
