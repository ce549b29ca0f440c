#pragma once
// Crash and hang reports of plenumhost.
//
// CrashReporter: once installed, a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) is handled on an alternate stack: the
// handler writes a report into the private runtime folder
// ("plenum-crash-<pid>-<n>.report", created new with mode 0600, never
// following a link) with the signal, the thread, the stack (each frame's
// address and symbol, as the unwinder names it) and the telemetry
// attributes, then lets the signal end the process as it would have. The
// handler uses async-signal-safe calls only: everything it writes was
// prepared at install time or is formatted into its own buffers.
//
// HangWatchdog: every second it posts a ping to the watched queue (the
// main queue); a ping still waiting after the threshold (10 s) is a stall,
// logged at ERROR and written as a report ("plenum-hang-<pid>-<n>.report")
// once per stall.
//
// sendCrashReports: at the next start, every report in the folder goes to
// the telemetry intake as one ERROR record (its stack demangled) and is
// removed once the intake took it. Without an intake the reports stay, the
// newest kMaxKeptReports of them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/logging/telemetry_client.h"

namespace plenum {

class CrashReporter {
 public:
  // Installs the handlers for the process (a second call only replaces the
  // attributes); false when the folder's path is too long or the handlers
  // could not be installed.
  static bool install(const std::filesystem::path& folder, const LogAttributes& attributes);
  // The attributes written into later reports.
  static void setAttributes(const LogAttributes& attributes);
  // Writes a report of `kind` ("hang") for the calling thread's stack, with
  // `reason`, outside any signal (the watchdog's). Its path, or none.
  static std::optional<std::filesystem::path> writeReport(const char* kind, const std::string& reason);
};

class HangWatchdog : public std::enable_shared_from_this<HangWatchdog> {
 public:
  static constexpr std::chrono::seconds kDefaultThreshold{10};

  struct Options {
    std::shared_ptr<base::Executor> watched;  // the main queue
    std::shared_ptr<base::Executor> timer;    // a queue of its own, never the watched one
    const base::Clock* clock = &base::Clock::system();
    base::Duration threshold = kDefaultThreshold;
    base::Duration interval = std::chrono::seconds(1);
    PlenumLogger logger;
  };

  static std::shared_ptr<HangWatchdog> start(Options options);
  void stop();
  // Stalls reported so far.
  int stalls() const;

 private:
  explicit HangWatchdog(Options options);
  void tick();

  const Options options_;
  mutable std::mutex mutex_;
  std::optional<base::MonotonicTime> pingSentAt_;
  bool reported_ = false;
  bool stopped_ = false;
  int stalls_ = 0;
  base::ScopedTask next_;
};

struct CrashReportSending {
  TelemetrySettings settings;
  std::shared_ptr<TelemetryTransport> transport;
  const base::Clock* clock = &base::Clock::system();
  PlenumLogger logger;
};

inline constexpr std::size_t kMaxKeptReports = 10;

// Sends the folder's reports (see above); returns at once, each report is
// removed when the transport reports it taken.
void sendCrashReports(const std::filesystem::path& folder, const CrashReportSending& sending);

// The telemetry record of one report's text (exposed for tests).
std::string crashReportRecord(const std::string& report, const CrashReportSending& sending);

}  // namespace plenum
