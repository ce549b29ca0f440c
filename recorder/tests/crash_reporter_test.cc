// The crash reporter inside this test process: hang reports begun here,
// with real signals, and the report files' attribute text; and plenumhost's
// hang watch, whose watchdog looks on a thread of its own.
#include "plenum/logging/crash_reports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "base/task_activity.h"
#include "plenum/core/host_hang_watch.h"
#include "plenum/logging/hang_watchdog.h"
#include "plenum/logging/thread_signal_stack.h"
#include "report_file.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
namespace reportFiles = ::plenum::reports;
using namespace std::chrono_literals;

// The reporter keeps the first folder it was installed with, for the life
// of the process: one for every test of this program.
const fs::path& reportFolder() {
  static const qmtest::TempDir folder;
  return folder.path();
}

std::vector<fs::path> filesEndingIn(const std::string& suffix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(reportFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path());
    }
  }
  return found;
}

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void maskSignal(int how, int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ASSERT_EQ(::pthread_sigmask(how, &set, nullptr), 0);
}

// A gate that threads wait at until it opens.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The hang signal reaches threads that no report asks for: late ones, whose
// report was finished without them. Here other threads send it to
// themselves all the while; each report still gets the stack of the thread
// it asks for, and is finished by it. (A late signal that took the report
// for a moment made the asked thread's own signal find it taken: that
// report was left for the answer limit, and finished without its stack.)
TEST(CrashReports, LateHangSignalsOnOtherThreadsLeaveEachReportTheStackOfTheThreadItAsks) {
  ASSERT_TRUE(CrashReporter::install(reportFolder(), {}));
  const int signal = CrashReporter::hangSignal();
  ASSERT_GE(signal, SIGRTMIN);
  std::atomic<bool> stop{false};
  std::vector<std::thread> late;
  for (int i = 0; i < 4; ++i) {
    late.emplace_back([&] {
      maskSignal(SIG_UNBLOCK, signal);
      const int self = base::TaskActivity::currentThread();
      while (!stop.load()) ::syscall(SYS_tgkill, ::getpid(), self, signal);
    });
  }
  const int self = base::TaskActivity::currentThread();
  const std::size_t before = filesEndingIn(".report").size();
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    // Asked while this thread holds its signal back, answered as it lets it in.
    maskSignal(SIG_BLOCK, signal);
    ASSERT_TRUE(CrashReporter::beginHangReport(self, "round " + std::to_string(round)));
    maskSignal(SIG_UNBLOCK, signal);
    ASSERT_EQ(filesEndingIn(".partial").size(), 0u) << "round " << round << ": the report waits for a stack";
  }
  stop = true;
  for (auto& thread : late) thread.join();
  const auto written = filesEndingIn(".report");
  ASSERT_EQ(written.size(), before + kRounds);
  for (const auto& path : written) {
    const std::string text = textOf(path);
    if (text.find("reason: round ") == std::string::npos) continue;
    EXPECT_NE(text.find("\nframe: 0 "), std::string::npos) << text;
    EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
  }
}

// A thread that has used up its stack but for `kStackLeft` bytes, and
// waits there.
constexpr std::size_t kStackLeft = 1024;

struct DeepWait {
  char* stackLow = nullptr;       // the lowest address of the thread's stack
  std::atomic<int> thread{0};     // its kernel id
  std::atomic<bool> deep{false};  // set once it waits at the bottom
  std::atomic<int> release{0};    // the futex word it waits on
};

void futex(std::atomic<int>& word, int operation, int value) {
  ::syscall(SYS_futex, &word, operation, value, nullptr, nullptr, 0);
}

[[gnu::noinline]] void descendUntilTheStackIsNearlyUsedUp(DeepWait& wait) {
  volatile char frame[256];  // each call takes a fair share of the stack
  frame[0] = 1;
  const auto* here = static_cast<const char*>(__builtin_frame_address(0));
  if (static_cast<std::size_t>(here - wait.stackLow) > kStackLeft + sizeof frame + 512) {
    descendUntilTheStackIsNearlyUsedUp(wait);
  } else {
    wait.deep.store(true);
    // A bare futex wait: next to no stack of its own.
    while (wait.release.load() == 0) futex(wait.release, FUTEX_WAIT_PRIVATE, 0);
  }
  asm volatile("" ::"r"(frame) : "memory");  // no tail call: every frame stays on the stack
}

void* waitDeepInTheStack(void* argument) {
  auto& wait = *static_cast<DeepWait*>(argument);
  if (!ensureThreadSignalStack()) return nullptr;  // as every thread of plenumhost has
  pthread_attr_t attributes;
  void* low = nullptr;
  std::size_t size = 0;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return nullptr;
  ::pthread_attr_getstack(&attributes, &low, &size);
  ::pthread_attr_destroy(&attributes);
  wait.stackLow = static_cast<char*>(low);
  wait.thread.store(base::TaskActivity::currentThread());
  // The first call of a library function binds its symbol, which takes
  // more stack than the bottom has: the wait's calls are made once up here.
  futex(wait.release, FUTEX_WAKE_PRIVATE, 1);
  descendUntilTheStackIsNearlyUsedUp(wait);
  return nullptr;
}

// In a child process, so that a crash fails this test alone: a thread stuck
// with its stack nearly used up is asked for a hang report. 0 when the
// report was finished; 2 when the thread never got deep; 3 when the report
// was not finished; 4 when this process wrote a crash report instead.
int reportAThreadDeepInItsStack(const std::string& reason) {
  DeepWait wait;
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, 128 * 1024);
  pthread_t thread;
  if (::pthread_create(&thread, &attributes, waitDeepInTheStack, &wait) != 0) return 2;
  ::pthread_attr_destroy(&attributes);
  if (!qmtest::waitUntil(qmtest::kStepLimit, [&] { return wait.deep.load(); }, 10ms)) return 2;
  if (!CrashReporter::beginHangReport(wait.thread.load(), reason)) return 3;
  const std::string crashOfThisProcess = "-" + std::to_string(::getpid()) + "-";
  int result = 3;
  qmtest::waitUntil(qmtest::kStepLimit, [&] {
    for (const auto& path : filesEndingIn(".report")) {
      const std::string name = path.filename().string();
      if (name.rfind("plenum-crash-", 0) == 0 && name.find(crashOfThisProcess) != std::string::npos) result = 4;
      if (textOf(path).find("reason: " + reason + "\n") != std::string::npos) result = 0;
    }
    return result != 3;
  }, 10ms);
  wait.release.store(1);
  futex(wait.release, FUTEX_WAKE_PRIVATE, 1);
  ::pthread_join(thread, nullptr);
  return result;
}

// The hang signal's handler runs on the thread's signal stack: a thread
// stuck deep in its own stack still yields its report, and the stall does
// not become a crash.
TEST(CrashReports, AThreadStuckWithItsStackNearlyUsedUpStillYieldsAHangReport) {
  ASSERT_TRUE(CrashReporter::install(reportFolder(), {}));
  static int round = 0;
  const std::string reason = "stuck deep in its stack, round " + std::to_string(++round);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(reportAThreadDeepInItsStack(reason));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const bool killed = WIFSIGNALED(status);
  ASSERT_FALSE(killed) << "the process died of signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0)
      << "2: the thread never got deep, 3: the report was not finished, 4: a crash report came instead";

  std::vector<std::string> found;
  for (const auto& path : filesEndingIn(".report")) {
    const std::string text = textOf(path);
    if (text.find("reason: " + reason + "\n") != std::string::npos) found.push_back(text);
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found.front().find("descendUntilTheStackIsNearlyUsedUp"), std::string::npos)
      << "the stuck thread's own stack\n" << found.front();
  EXPECT_EQ(found.front().find("did not answer"), std::string::npos) << found.front();
}

// A handler that writes slowly (its descriptor full) writes out the whole
// attribute text it began with, while newer ones are published.
TEST(CrashReports, AReportWritesOutTheAttributesItBeganWithWhileNewerOnesArePublished) {
  const std::string first(6000, 'a');
  reportFiles::setReportAttributes(first);
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(pipe[1], F_SETPIPE_SZ, 4096), 4096);
  std::thread writer([&] {
    reportFiles::Out out{pipe[1]};
    reportFiles::writeAttributes(out);
    ::close(pipe[1]);
  });
  // Once the pipe is full the writer waits with its text half written.
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    int queued = 0;
    return ::ioctl(pipe[0], FIONREAD, &queued) == 0 && queued >= 4096;
  }, 10ms));
  reportFiles::setReportAttributes(std::string(6000, 'b'));
  reportFiles::setReportAttributes(std::string(6000, 'c'));
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
  writer.join();
  ::close(pipe[0]);
  EXPECT_EQ(written, first);
}

[[gnu::noinline]] void stallAtTheGate(Gate& gate) {
  gate.wait();
  asm volatile("");  // keeps this frame on the stack
}

// Stuck strands of the detectors can hold every thread of the shared pool;
// the watchdog looks on a thread of its own, so their stalls are still
// reported.
TEST(HostHangWatch, ReportsAStallWhileEveryThreadOfTheSharedPoolIsHeld) {
  base::ManualScheduler time;
  HostHangWatch watch({reportFolder(),
                       {TelemetrySettings{}, nullptr, &time,
                        PlenumLogger(std::make_shared<LogContext>(nullptr, nullptr), "PlenumSdk", "CrashReporter")},
                       {},
                       nullptr});
  Gate pool;
  std::atomic<std::size_t> held{0};
  const std::size_t poolThreads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
  for (std::size_t i = 0; i < poolThreads; ++i) {
    base::ThreadPool::shared().async([&] {
      ++held;
      pool.wait();
    });
  }
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return held.load() == poolThreads; }, 10ms));

  Gate stalled;
  auto activity = std::make_shared<base::TaskActivity>();
  std::thread line([&] {
    base::TaskActivity::Scope task(*activity);
    stallAtTheGate(stalled);
  });
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return activity->running().has_value(); }, 10ms));
  watch.watch("Stalled.thread", activity);
  time.advance(HangWatchdog::kDefaultThreshold + 1s);

  std::string report;
  const bool reported = qmtest::waitUntil(qmtest::kStepLimit, [&] {
    for (const auto& path : filesEndingIn(".report")) {
      const std::string text = textOf(path);
      if (text.find("reason: Stalled.thread has been running one task") != std::string::npos) report = text;
    }
    return !report.empty();
  });
  stalled.open();
  pool.open();
  line.join();
  ASSERT_TRUE(reported);
  EXPECT_NE(report.find("stallAtTheGate"), std::string::npos) << "the stalled thread's own stack\n" << report;
}

}  // namespace
}  // namespace plenum
