// From the hot key to a running recording, on the simulated desktop whose
// frontmost application has an accessibility tree of 10,000 elements with the
// focused text area deep inside it: the key press, the toggle's sign-in and
// permission checks, the start context (focused element, text-input
// decision, text, selection, caret marker), the recorder's start and the
// recording session. Virtual time; the simulated recorder writes no audio.
//
// The reference, measured in the same run, is a plain depth-first walk of
// the same tree as structs in memory, joining the three texts of each element
// into one string as the screen-context read does (the string is kept across
// iterations, so page faults of a fresh large allocation do not inflate it).
// Printed: the median of each (9 repetitions) and the ratio of the medians.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "../support/inbox_tree.h"
#include "base/manual_scheduler.h"
#include "platform/sim/desktop.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/sim_platform.h"
#include "quill/account/analytics_service.h"
#include "quill/account/permission_service.h"
#include "quill/core/app_state.h"
#include "quill/support/console.h"
#include "quill/core/context_service.h"
#include "quill/core/logger.h"
#include "quill/core/settings_keys.h"
#include "quill/core/shortcut_store.h"
#include "quill/interface/window_controllers.h"

namespace {

// The window, the groups and their texts (the last of which is the text area).
constexpr int kElements = 1 + bench::kInboxGroups * (bench::kInboxTextsPerGroup + 1);

std::string scene() {
  return R"({"applications": [{"pid": 7, "bundleIdentifier": "org.example.Mail", "name": "Mail"}], "frontmost": 7,)"
         R"("accessibility": )" +
         bench::inboxAccessibilityJson(7, /*focusedBody=*/true) + "}";
}

void BM_HotKeyToRecording10k_reference(benchmark::State& state) {
  const bench::PlainNode tree = bench::plainInboxWindow();
  // One output string kept across iterations (as a reader that keeps its
  // buffer does): the walk and the joins are measured, not the page faults
  // of a fresh 100 KB allocation each time.
  std::string texts;
  for (auto _ : state) {
    texts.clear();
    bench::appendPlainTexts(tree, texts);
    benchmark::DoNotOptimize(texts.data());
  }
  state.counters["elements"] = kElements;
}
BENCHMARK(BM_HotKeyToRecording10k_reference)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

struct Desk {
  Desk() {
    if (!sim.desktop->apply(scene()).ok()) std::abort();
    sim.desktop->setPermission("microphone", "authorized");
    sim.desktop->setPermission("accessibility", "authorized");
    sim.desktop->setSecret(quill::keys::kAccessTokenSecret, "token");
    services.settings = sim.platform.settings;
    services.secrets = sim.platform.secrets;
    services.loginItems = sim.platform.loginItems;
    services.workspace = sim.platform.workspace;
    services.alerts = sim.platform.alerts;
    services.analytics = &analytics;
    services.console = &console;
    services.mainQueue = &scheduler;
    services.clock = &scheduler;
    services.hotKeys = sim.platform.hotKeys;
    services.keyMonitor = sim.platform.keyMonitor;
    services.audioRecorders = sim.platform.audioRecorders;
    services.pasteboard = sim.platform.pasteboard;
    services.contextService = &contextService;
    services.permissionService = &permissionService;
    services.workQueue = workQueue;
    services.temporaryDirectory = std::filesystem::temp_directory_path();
    services.makeWindows = [](quill::AppState& state) -> std::unique_ptr<quill::AppWindows> {
      return std::make_unique<quill::WindowControllers>(state);
    };
  }

  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  std::ostringstream out;
  quill::Console console{nullptr, out};
  quill::AnalyticsService analytics{"", nullptr, scheduler};
  std::shared_ptr<base::Executor> workQueue = scheduler.makeQueue("AppState.dictation");
  quill::PermissionService permissionService{
      {.permissions = sim.platform.permissions, .mainQueue = &scheduler, .console = &console}};
  quill::ContextService contextService{{.accessibility = sim.platform.accessibility,
                                        .workspace = sim.platform.workspace,
                                        .pasteboard = sim.platform.pasteboard,
                                        .keyboard = sim.platform.keyboard,
                                        .alerts = sim.platform.alerts,
                                        .mainQueue = &scheduler,
                                        .workQueue = workQueue}};
  quill::AppState::Services services;
};

void BM_HotKeyToRecording10k_ours(benchmark::State& state) {
  Desk desk;
  quill::AppState app(desk.services);
  desk.scheduler.runUntilIdle();
  auto& keyboard = desk.sim.desktop->keyboard();
  for (auto _ : state) {
    keyboard.type(quill::kDefaultShortcut);
    desk.scheduler.runUntilIdle();
    if (!app.isRecording()) {
      state.SkipWithError("the recording did not start");
      break;
    }
    state.PauseTiming();
    app.cancelRecording();
    desk.scheduler.runUntilIdle();
    state.ResumeTiming();
  }
  state.counters["elements"] = kElements;
}
BENCHMARK(BM_HotKeyToRecording10k_ours)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

// Keeps the medians and prints their ratio at the end.
class MedianRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = medians_.find("BM_HotKeyToRecording10k_ours");
    const auto reference = medians_.find("BM_HotKeyToRecording10k_reference");
    if (ours == medians_.end() || reference == medians_.end() || reference->second <= 0) return;
    std::printf("median hot key -> recording: %.1f us; plain walk of the tree: %.1f us; ratio %.2f\n", ours->second,
                reference->second, ours->second / reference->second);
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
