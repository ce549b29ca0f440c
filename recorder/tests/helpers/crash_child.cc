// A process that reports its own end: it installs the crash reporter into
// the folder it is given, then crashes ("crash") or stalls its watched queue
// until the watchdog has written its hang report ("stall", threshold 1 s).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "base/serial_queue.h"
#include "plenum/logging/crash_reports.h"

namespace {

[[gnu::noinline]] void crashHereForTheReport(volatile int* where) { *where = 42; }

bool hangReportWritten(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("plenum-hang-", 0) == 0 && entry.path().extension() == ".report") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path folder = argv[1];
  const std::string mode = argv[2];
  if (!plenum::CrashReporter::install(folder, {{"client_uuid", "test-uuid"}, {"exe_name", "crash_child"}})) return 3;
  if (mode == "crash") {
    crashHereForTheReport(nullptr);
    return 4;
  }
  if (mode == "stall") {
    auto watched = std::make_shared<base::SerialQueue>("watched");
    auto timer = std::make_shared<base::SerialQueue>("watchdog");
    auto logContext = std::make_shared<plenum::LogContext>(nullptr, nullptr);
    auto watchdog = plenum::HangWatchdog::start(
        {watched, timer, &base::Clock::system(), std::chrono::seconds(1), std::chrono::milliseconds(100),
         plenum::PlenumLogger(logContext, "PlenumSdk", "HangWatchdog")});
    // The watched queue is busy until the report is there (at most 60 s).
    watched->async([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!hangReportWritten(folder) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!hangReportWritten(folder) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    watchdog->stop();
    watched->sync([] {});
    return hangReportWritten(folder) ? 0 : 5;
  }
  return 2;
}
