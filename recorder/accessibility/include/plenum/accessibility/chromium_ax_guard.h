#pragma once
// ChromiumAxGuard: the switch that turns off every accessibility read and
// action aimed at a Chromium-family browser (the SDK configuration's
// "disable_chromium_ax"). Entry points ask shouldBlockAx() first and, when it
// says block, behave as if the target had no accessibility data.
//
// Blocked calls are counted per call site and logged at most once a minute,
// when a blocked call arrives ("Chromium AX kill switch blocked calls in
// last window: ...").
//
// Whether a process is a Chromium browser is remembered per process, keyed by
// its id and start time, so a reused process id is asked afresh; the memory
// is emptied when it would grow past 1024 processes. Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/ax_element.h"

namespace platform {
class Processes;
}

namespace plenum {

class LogContext;

class ChromiumAxGuard {
 public:
  ChromiumAxGuard(std::shared_ptr<platform::Processes> processes, std::shared_ptr<LogContext> log,
                  const base::Clock& clock);
  ~ChromiumAxGuard();
  ChromiumAxGuard(const ChromiumAxGuard&) = delete;
  ChromiumAxGuard& operator=(const ChromiumAxGuard&) = delete;

  // The SDK configuration's "disable_chromium_ax" (absent or not a Bool:
  // off). Logs when it switches blocking on.
  void initialize(std::optional<bool> disableChromiumAx);
  bool isDisabled() const;

  // The bundle ids of the Chromium family (each passed through the test
  // remap of bundle ids).
  static bool isChromiumBundleId(const std::optional<std::string>& bundleId);
  bool isChromiumPid(int pid);

  // True when the call at `site` must be skipped; counts it then.
  bool shouldBlockAx(int pid, std::string_view site);
  bool shouldBlockAx(const platform::AXElement& element, std::string_view site);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plenum
