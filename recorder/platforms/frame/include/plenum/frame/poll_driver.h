#pragma once
// PollDriver: the poll loop of a meeting detector and the checks that open
// every poll pass. It runs a PollerWithMouseDetection on the detector's
// strand, so passes, host commands and watcher reports of one detector never
// overlap; the tick is 1 s and the back-off grows from 1 s to the idle
// interval (60 s), all through the test speed factor.
//
// Back-off follows the recordings only: recordingActive(true) turns it off
// (every tick polls while a recording is made), recordingActive(false) turns
// it on again from its minimum. Closing a meeting or an idle pass leaves it
// alone, so while nothing happens the passes stretch out to one a minute.
// A detector wires its RecordingSlot's activity listener to it.
//
// A pass opens with begin(), on the strand:
//   - a pass already running (a pass inside startRecording's passes) ends
//     at once;
//   - while the machine enters sleep: "Skipping poll while system is
//     entering sleep";
//   - while the platform's process does not run: "<App> is not running,
//     skipping poll" (DEBUG: it repeats every tick while the app is away);
//   - idle skip: no meeting detected, the microphone quiet, and less than
//     the idle interval since the last full pass: the pass ends silently;
//   - otherwise the full pass begins: "Polling <word> for meeting..." (DEBUG)
//     and the returned Pass is true until it goes out of scope.
//
// Not thread-safe apart from what is said: construct, begin() and
// logOpenState() on the detector's strand (or before it runs anything);
// start(), restart(), pause(), recordingActive() from any thread (they post
// to the strand in call order). Destruction cancels the loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/accessibility/poller_with_mouse_detection.h"
#include "plenum/logging/plenum_logger.h"

namespace platform {
class SyntheticPointer;
}

namespace plenum {

class PollDriver {
 public:
  struct Options {
    // The platform's application id (after the test remap); names the loop.
    std::string bundleId;
    // "Zoom" in "Zoom is not running, skipping poll".
    std::string appName;
    // "zoom" in "Polling zoom for meeting..." and "zoomOpenSomewhere:".
    std::string platformWord;
    PlenumLogger logger;
    // The detector's strand: the passes run on it.
    std::shared_ptr<base::Executor> strand;
    const base::Clock* clock = &base::Clock::system();
    // Unscaled; the driver applies the test speed factor.
    base::Duration tickInterval = std::chrono::seconds(1);
    base::Duration idleInterval = std::chrono::seconds(60);
    // The user's idle time for the back-off (see PollerWithMouseDetection).
    std::shared_ptr<platform::SyntheticPointer> pointer;
    bool testMode = false;
    std::function<std::optional<std::int64_t>()> testMouseIdleMs;
    // True while the machine is going to sleep; unset: never.
    std::function<bool()> isEnteringSleep;
    // The platform's running process; unset: the platform needs none.
    std::function<std::optional<int>()> processId;
    // Microphone monitoring is on, its detector healthy and the microphone
    // off; unset: never quiet (no idle skip).
    std::function<bool()> microphoneQuiet;
    // The two skip lines and the pass's debug line in a detector's own
    // words; empty: the texts above.
    std::string sleepingLine;
    std::string notRunningLine;
    std::string pollingLine;
  };

  // The full pass in progress; false when begin() skipped the pass.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : driver_(std::exchange(other.driver_, nullptr)) {}
    Pass& operator=(Pass&&) = delete;
    ~Pass();
    explicit operator bool() const { return driver_ != nullptr; }

   private:
    friend class PollDriver;
    explicit Pass(PollDriver* driver) : driver_(driver) {}
    PollDriver* driver_ = nullptr;
  };

  explicit PollDriver(Options options);
  ~PollDriver();
  PollDriver(const PollDriver&) = delete;
  PollDriver& operator=(const PollDriver&) = delete;

  // Installs the pass the ticks run (nothing runs before restart()).
  void start(std::function<void()> pass);
  // Resets the back-off and runs the loop (start(), the application started).
  void restart();
  // Suspends the loop (the application ended).
  void pause();
  // Back-off off while a recording is made, on again (reset) when it ends.
  void recordingActive(bool active);

  // The checks above; `meetingDetected`: the detector has a meeting now.
  Pass begin(bool meetingDetected);
  // Logs "<word>OpenSomewhere: <open> windows: <title> AX: <windows>
  // micOpen: <mic>" on the first pass and whenever one of the three signals
  // changed; returns whether the platform is open (any signal).
  bool logOpenState(bool titleSignal, bool windowsFound, bool microphone);

  // For diagnosis and tests (waits for the strand: not from it).
  PollerWithMouseDetection::Backoff backoff() const { return poller_.backoff(); }
  base::Duration idleInterval() const { return idleInterval_; }

 private:
  const Options options_;
  const base::Duration idleInterval_;
  PollerWithMouseDetection poller_;
  // On the strand.
  bool polling_ = false;
  base::MonotonicTime lastPollAt_;
  std::optional<std::tuple<bool, bool, bool>> lastLoggedOpenState_;
};

}  // namespace plenum
