#pragma once
// Crash and hang reports of plenumhost.
//
// CrashReporter: once installed, a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) is handled on the thread's alternate
// signal stack (thread_signal_stack.h), so an overflow is reported too: the
// handler writes a report into the private runtime folder
// ("plenum-crash-<unix seconds>-<pid>-<n>.report", created new with mode
// 0600, never following a link) with the signal, the thread, the stack (each
// frame's address and symbol, as the unwinder names it) and the telemetry
// attributes, then lets the signal end the process as it would have. The
// handler uses async-signal-safe calls only: everything it writes was
// prepared at install time or is formatted into its own buffers.
//
// A hang report ("plenum-hang-…") tells of a thread that is stuck (see
// HangWatchdog): its header and reason are written at once, and the thread
// is sent the hang signal, the real-time signal the reporter reserved at
// install time (the first from SIGRTMIN+4 that no one else handles); its
// handler, async-signal-safe as well and run on the thread's alternate
// signal stack (so a thread stuck with its stack nearly used up is reported
// too), unwinds the thread's own stack into the report and finishes it. Only the thread a report asks for can finish it
// so: a signal that comes late, after its report was finished without it,
// changes nothing. The stuck thread goes on as before (a system call the
// signal interrupts is restarted where the kernel can). One hang report is
// written at a time.
//
// sendCrashReports: at the next start, every report in the folder goes to
// the telemetry intake as one ERROR record (its stack demangled) and is
// removed once the intake took it. Without an intake the reports stay, the
// newest kMaxKeptReports of them.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/logging/telemetry_client.h"

namespace plenum {

class CrashReporter {
 public:
  // Installs the handlers for the process and gives the calling thread its
  // signal stack (every other thread needs one of its own:
  // ensureThreadSignalStack). A second call only replaces the attributes.
  // False when the folder's path is too long or the handlers could not be
  // installed.
  static bool install(const std::filesystem::path& folder, const LogAttributes& attributes);
  // The attributes written into later reports.
  static void setAttributes(const LogAttributes& attributes);
  // The hang signal's number; 0 before install() or when no real-time
  // signal was free (then no hang report can be begun).
  static int hangSignal();

  // Begins a hang report of the thread `thread` (its kernel id) with
  // `reason`; the thread's signal handler finishes it. False when nothing
  // was begun: not installed, the report could not be created, or the last
  // hang report is still being written.
  static bool beginHangReport(int thread, const std::string& reason);
  // Finishes, without its stack, a hang report whose thread has not taken
  // its signal within a few seconds (a thread that blocks the signal, or
  // one that is gone). Cheap when there is none; call it now and then.
  static void settleHangReport();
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
