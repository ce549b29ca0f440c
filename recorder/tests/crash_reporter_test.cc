// plenumhost's hang watch inside this test process, whose watchdog looks on
// a thread of its own.
#include "plenum/logging/crash_reports.h"

#include <gtest/gtest.h>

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
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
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
