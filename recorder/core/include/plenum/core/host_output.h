#pragma once
// HostOutput: the writer of protocol lines on file descriptor 3. Every line
// is written whole, synchronously for the caller, on the output queue
// ("ai.plenum.dsdk.output") and under one lock, so lines from several threads
// never interleave and a caller continues only after its line is written.
//
// The first failed write (a closed or broken pipe) reports "Desktop SDK output
// pipe failed: <reason>. Shutting down." on standard error and in the log,
// then, 3 seconds later, asks for the orderly termination and, 250 ms after
// that, ends the process with status 32. Later writes fail at once without a
// second report. Thread-safe.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/executor.h"
#include "plenum/core/process_control.h"

namespace plenum {

class TelemetryLogRelay;

class HostOutput {
 public:
  static constexpr int kFailureExitStatus = 32;

  struct Options {
    int fd = 3;
    int errorFd = 2;  // where the failure is reported
    std::shared_ptr<base::Executor> queue;  // the output queue; best on a thread of its own
    base::Executor* timers = nullptr;       // runs the pause before the shutdown
    const TelemetryLogRelay* relay = nullptr;
    ProcessControl process;
    base::Duration failurePause = std::chrono::seconds(3);
    base::Duration forcedExitDelay = std::chrono::milliseconds(250);
  };

  explicit HostOutput(Options options);
  ~HostOutput();
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  // Writes one complete line (with its final newline). True when every byte
  // was written.
  bool writeOutputLine(std::string_view line);

  bool pipeFailed() const { return pipeFailed_.load(); }

  // Takes the failure path above for an output that cannot work at all (the
  // host gave no descriptor 3), as the first failed write would.
  void reportOutputFailure(int errorNumber);

 private:
  bool writeLocked(std::string_view line);
  void handleOutputPipeFailure(int errorNumber);

  Options options_;
  std::mutex mutex_;
  std::atomic<bool> pipeFailed_{false};
  base::ScopedTask pause_;
  base::ScopedTask forcedExit_;
};

}  // namespace plenum
