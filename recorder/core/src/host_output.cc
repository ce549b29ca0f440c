#include "plenum/core/host_output.h"

#include <cstring>

#include "base/fd_io.h"
#include "plenum/core/telemetry_log_relay.h"

namespace plenum {

HostOutput::HostOutput(Options options) : options_(std::move(options)) {}

HostOutput::~HostOutput() = default;

bool HostOutput::writeOutputLine(std::string_view line) {
  bool written = false;
  auto task = [&] { written = writeLocked(line); };
  if (!options_.queue || !options_.queue->sync(task)) task();  // already on the queue
  return written;
}

bool HostOutput::writeLocked(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (pipeFailed_.load()) return false;
  if (auto written = base::writeAll(options_.fd, line); !written) {
    handleOutputPipeFailure(written.error().errorNumber);
    return false;
  }
  return true;
}

void HostOutput::reportOutputFailure(int errorNumber) {
  std::lock_guard lock(mutex_);
  handleOutputPipeFailure(errorNumber);
}

void HostOutput::handleOutputPipeFailure(int errorNumber) {
  if (pipeFailed_.exchange(true)) return;
  const std::string message =
      std::string("Desktop SDK output pipe failed: ") + std::strerror(errorNumber) + ". Shutting down.";
  (void)base::writeAll(options_.errorFd, message + "\n");
  if (options_.relay) options_.relay->logToTelemetry(message, "error");
  if (!options_.timers) return;
  pause_ = options_.timers->asyncAfter(options_.failurePause, [this] {
    if (options_.process.terminate) options_.process.terminate();
    forcedExit_ = options_.timers->asyncAfter(options_.forcedExitDelay, [this] {
      if (options_.process.exit) options_.process.exit(kFailureExitStatus);
    });
  });
}

}  // namespace plenum
