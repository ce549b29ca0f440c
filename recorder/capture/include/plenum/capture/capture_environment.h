#pragma once
// CaptureEnvironment: what the capture components are built from. The
// process entry fills it once from the platform (the pool and the shared
// monitors live as long as the process); tests fill it with the simulated
// desktop and virtual time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/plenum_logger.h"

namespace platform {
class AudioCapture;
class Processes;
class ScreenCapture;
class ScreenCaptureGrants;
class Workspace;
}  // namespace platform

namespace plenum {

class AudioPCMBufferPool;

struct CaptureEnvironment {
  std::shared_ptr<LogContext> logContext;
  std::shared_ptr<platform::AudioCapture> audio;
  std::shared_ptr<platform::ScreenCapture> screen;
  std::shared_ptr<platform::Processes> processes;
  std::shared_ptr<platform::Workspace> workspace;
  // The process's one buffer pool.
  std::shared_ptr<AudioPCMBufferPool> bufferPool;
  // Wall-clock and monotonic readings.
  const base::Clock* clock = &base::Clock::system();
  // A serial queue of the given name (a base::SerialQueue when unset).
  std::function<std::shared_ptr<base::Executor>(const std::string& name)> makeQueue;
  // Resets the desktop's capture service before a capture restart; unset
  // when the desktop has none.
  std::function<void()> resetCaptureService;
  // The recording's screen-capture grants (ScreenCapture::newGrants()):
  // what the user agreed to share is taken up again by each capture of the
  // recording; unset outside a recording, or where the desktop asks nobody.
  std::shared_ptr<platform::ScreenCaptureGrants> screenGrants;

  PlenumLogger logger(const std::string& category, std::optional<std::string> windowId = std::nullopt) const;
  std::shared_ptr<base::Executor> queue(const std::string& name) const;
  // The monotonic clock in nanoseconds (the capture timestamps' clock).
  std::int64_t monotonicNanoseconds() const;
  // New grants for one recording's captures; none without a screen capture
  // or where it asks nobody.
  std::shared_ptr<platform::ScreenCaptureGrants> newScreenGrants() const;
  // This environment with `grants` as its screen-capture grants.
  CaptureEnvironment withScreenGrants(std::shared_ptr<platform::ScreenCaptureGrants> grants) const;
};

}  // namespace plenum
