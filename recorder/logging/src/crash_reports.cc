#include "plenum/logging/crash_reports.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "plenum/logging/thread_signal_stack.h"
#include "report_file.h"

namespace plenum {
namespace {

using reports::Out;
using reports::ReportFile;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// The hang signal is the first free real-time signal from SIGRTMIN plus
// this: the lowest few are left to libraries that take one by its number.
constexpr int kHangSignalOffset = 4;
// How long a stuck thread has to take its signal before its report is
// finished without the stack.
constexpr std::int64_t kAnswerLimitNanoseconds = 5'000'000'000;

// The hang report in progress: begun by the watchdog's thread, finished by
// the stuck thread's handler (or, unanswered, by settleHangReport).
enum HangState : std::uint64_t { kIdle, kAsked, kWriting };

// Its state and the thread it asks, in one word, so that only the thread
// asked can take the report from kAsked, in one step: a late signal of an
// abandoned report, on another thread, leaves it as it is.
constexpr std::uint64_t hangWord(int thread, HangState state) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(thread)) << 2) | state;
}
constexpr HangState stateOf(std::uint64_t word) { return static_cast<HangState>(word & 3); }

struct HangRequest {
  std::atomic<std::uint64_t> word{kIdle};  // hangWord(thread, state)
  std::atomic<std::int64_t> askedAt{0};  // CLOCK_MONOTONIC nanoseconds
  ReportFile file;                       // owned by whoever moved the state away from kIdle
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "taken in signal handlers");

struct Installed {
  std::atomic<bool> fatal{false};
  std::atomic<bool> handling{false};  // a fatal signal is being reported
  std::atomic<int> hangSignal{0};
  HangRequest hang;
};

Installed& installed() {
  static Installed* state = new Installed();  // never destroyed: handlers may run at exit
  return *state;
}

int currentThread() { return static_cast<int>(::syscall(SYS_gettid)); }

std::int64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  Installed& state = installed();
  // A second fault while reporting (or on another thread) goes straight on.
  if (!state.handling.exchange(true)) {
    const int saved = errno;
    ReportFile file;
    if (reports::openReport("crash", file)) {
      Out out{file.fd};
      char name[17] = {};
      ::prctl(PR_GET_NAME, name, 0, 0, 0);
      reports::writeHeader(out, "crash", currentThread(), name);
      out.text("signal: ");
      out.number(static_cast<unsigned long long>(signal));
      out.text(" ");
      out.text(signalName(signal));
      if (info) {
        out.text("\naddress: ");
        out.hex(reinterpret_cast<unsigned long long>(info->si_addr));
      }
      out.text("\n");
      reports::writeStack(out, context);
      reports::writeAttributes(out);
      reports::finishReport(file);
    }
    errno = saved;
  }
  // The handler was reset on entry: the signal now ends the process as it
  // would have without us (a fault re-raises itself on return).
  if (!info || info->si_code <= 0 || signal == SIGABRT) ::raise(signal);
}

// On the stuck thread: its stack, from where the signal found it. A signal
// that finds no report asking for this thread (a late one, whose report was
// finished without it) does nothing.
void onHangSignal(int, siginfo_t* info, void* context) {
  HangRequest& hang = installed().hang;
  if (!info || info->si_code != SI_TKILL || info->si_pid != ::getpid()) return;
  const int saved = errno;
  const int thread = currentThread();
  std::uint64_t asked = hangWord(thread, kAsked);
  if (hang.word.compare_exchange_strong(asked, hangWord(thread, kWriting))) {
    Out out{hang.file.fd};
    reports::writeStack(out, context);
    reports::writeAttributes(out);
    reports::finishReport(hang.file);
    hang.word.store(kIdle);
  }
  errno = saved;
}

// The first real-time signal nobody handles, taken for hang reports; 0 when
// none is free.
int reserveHangSignal() {
  for (int signal = SIGRTMIN + kHangSignalOffset; signal <= SIGRTMAX; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_sigaction = onHangSignal;
    // On the thread's signal stack, like the fatal handlers: a thread stuck
    // deep in its own stack has no room left there for the unwinder.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, nullptr) == 0) return signal;
  }
  return 0;
}

bool installFatalHandlers() {
  // The unwinder and its caches are made ready here, not in a handler.
  unw_context_t context;
  unw_getcontext(&context);
  if (!ensureThreadSignalStack()) return false;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

std::string attributeText(const LogAttributes& attributes) {
  std::string text;
  for (const auto& [key, value] : attributes) {
    std::string line = "attribute: " + key + "=" + value;
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (text.size() + line.size() + 2 >= reports::kAttributesCapacity) break;
    text += line + "\n";
  }
  return text;
}

// The thread's name as the kernel keeps it; empty when it cannot be read.
std::string threadName(int thread) {
  std::ifstream comm("/proc/self/task/" + std::to_string(thread) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Finishes the report `asked` without its stack, unless its thread took it meanwhile.
void abandonHangReport(HangRequest& hang, std::uint64_t asked) {
  if (!hang.word.compare_exchange_strong(asked, hangWord(0, kWriting))) return;
  Out out{hang.file.fd};
  out.text("note: the thread did not answer with its stack\n");
  reports::writeAttributes(out);
  reports::finishReport(hang.file);
  hang.word.store(kIdle);
}

}  // namespace

bool CrashReporter::install(const std::filesystem::path& folder, const LogAttributes& attributes) {
  Installed& state = installed();
  setAttributes(attributes);
  if (state.fatal.load()) return true;
  if (!reports::setReportFolder(folder.string()) || !installFatalHandlers()) return false;
  state.hangSignal.store(reserveHangSignal());
  state.fatal.store(true);
  return true;
}

void CrashReporter::setAttributes(const LogAttributes& attributes) {
  reports::setReportAttributes(attributeText(attributes));
}

int CrashReporter::hangSignal() {
  Installed& state = installed();
  return state.fatal.load() ? state.hangSignal.load() : 0;
}

bool CrashReporter::beginHangReport(int thread, const std::string& reason) {
  Installed& state = installed();
  const int signal = state.hangSignal.load();
  if (!state.fatal.load() || signal == 0 || thread <= 0) return false;
  HangRequest& hang = state.hang;
  settleHangReport();
  std::uint64_t idle = kIdle;
  if (!hang.word.compare_exchange_strong(idle, hangWord(0, kWriting))) return false;
  if (!reports::openReport("hang", hang.file)) {
    hang.word.store(kIdle);
    return false;
  }
  Out out{hang.file.fd};
  reports::writeHeader(out, "hang", thread, threadName(thread).c_str());
  std::string line = "reason: " + reason;
  std::replace(line.begin(), line.end(), '\n', ' ');
  out.text((line + "\n").c_str());
  hang.askedAt.store(monotonicNanoseconds());
  const std::uint64_t asked = hangWord(thread, kAsked);
  hang.word.store(asked);
  if (::syscall(SYS_tgkill, ::getpid(), thread, signal) != 0) abandonHangReport(hang, asked);
  return true;
}

void CrashReporter::settleHangReport() {
  HangRequest& hang = installed().hang;
  const std::uint64_t asked = hang.word.load();
  if (stateOf(asked) != kAsked) return;
  if (monotonicNanoseconds() - hang.askedAt.load() < kAnswerLimitNanoseconds) return;
  abandonHangReport(hang, asked);
}

}  // namespace plenum
