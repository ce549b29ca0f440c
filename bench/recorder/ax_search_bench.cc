// A selector search over a large accessibility tree of a real application
// (the Qt test meeting window with about 10,000 elements, under Xvfb on a
// private AT-SPI bus), against a plain walk of the same tree.
//
// The search: the scraping service looks for every static text titled
// "Row <last>" within the tree's depth, through wrappers, per-search
// attribute caches, the visited set and call accounting. The plain walk
// reads the same attributes (role, then title of static texts, then
// children) of every element straight through the platform interface, with
// nothing cached and nothing counted, and finds the same element.
//
// Counters: elements in the tree, accessibility calls of each side (the
// search's from the toolkit's call counter, the walk's counted by hand),
// seconds of each, and the ratios search / walk for calls and for time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/serial_queue.h"
#include "platform/accessibility.h"
#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/log_context.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"

namespace {

using namespace std::chrono_literals;
using S = plenum::UiElementSelector;

// Participant rows of the test window; with its other widgets and the row
// groups, the tree holds about 10,000 elements.
// QM_BENCH_AX_ROWS overrides it for a quicker look.
constexpr int kRows = 9870;

int rows() {
  const char* text = std::getenv("QM_BENCH_AX_ROWS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : kRows;
}
constexpr int kDepth = 16;

struct Walk {
  std::int64_t elements = 0;
  std::int64_t calls = 0;
  std::int64_t found = 0;
};

void plainWalk(const platform::AXElement& element, const std::string& title, int depth, Walk& walk) {
  ++walk.elements;
  ++walk.calls;
  auto role = element.attribute("AXRole");
  if (role.ok() && role->get<std::string>() && *role->get<std::string>() == "AXStaticText") {
    ++walk.calls;
    auto text = element.attribute("AXTitle");
    if (text.ok() && text->get<std::string>() && *text->get<std::string>() == title) ++walk.found;
  }
  if (depth <= 0) return;
  ++walk.calls;
  auto children = element.attribute("AXChildren");
  if (!children.ok()) return;
  for (const auto& child : children->elements()) plainWalk(child, title, depth - 1, walk);
}

double seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The desktop, the window and the toolkit, made once per process: every
// repetition searches the same tree (the accessibility library and the
// platform's bus connections are set up once per process, and a second
// desktop in the same process would find them bound to the first one's
// buses). Ended by main() after the last repetition.
struct World {
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::SpawnedProgram window{session, QM_TEST_MEETING_WINDOW, {"--rows", std::to_string(rows())},
                                {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}};
  platform::Platform desktop = platform::native::create({.applicationName = "plenum-bench"});
  std::shared_ptr<plenum::AxToolkit> toolkit;
  bool ready = false;

  World() {
    plenum::AxToolkitServices services;
    services.accessibility = desktop.accessibility;
    services.processes = desktop.processes;
    services.log = std::make_shared<plenum::LogContext>(nullptr, nullptr);
    services.sleeper = plenum::makeExecutorSleeper(base::ThreadPool::shared(), base::Clock::system());
    services.counterQueue = std::make_shared<base::SerialQueue>("bench.counter");
    toolkit = plenum::AxToolkit::create(services);
    // The window registers on the bus first.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(ready = !toolkit->scraping()
                          .findElements(window.pid(), "bench", S::eq("AXTitle", "Participants"), kDepth, 1)
                          .empty())) {
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(200ms);
    }
  }
  ~World() { toolkit->shutdown(); }
};
std::unique_ptr<World> world;

void BM_SelectorSearchAgainstPlainWalk(benchmark::State& state) {
  if (!world) world = std::make_unique<World>();
  if (!world->ready) {
    state.SkipWithError("the test window's rows did not appear on the accessibility bus");
    return;
  }
  auto& window = world->window;
  auto& desktop = world->desktop;
  auto& toolkit = world->toolkit;
  auto& scraping = toolkit->scraping();
  const std::string title = "Row " + std::to_string(rows() - 1);
  const S selector = S::all({S::eq("AXRole", "AXStaticText"), S::eq("AXTitle", title)});

  const platform::AXElement application = desktop.accessibility->application(window.pid());
  double searchSeconds = 0, walkSeconds = 0;
  std::int64_t searchCalls = 0, walkCalls = 0, elements = 0, found = 0;
  for (auto _ : state) {
    toolkit->calls().resetAttributeCallCount();
    const auto start = std::chrono::steady_clock::now();
    auto matches = scraping.findElements(window.pid(), "bench", selector, kDepth);
    const auto searched = std::chrono::steady_clock::now();
    searchCalls += toolkit->calls().getAttributeCallCount();
    found += static_cast<std::int64_t>(matches.size());

    Walk walk;
    const auto walkStart = std::chrono::steady_clock::now();
    plainWalk(application, title, kDepth, walk);
    const auto walked = std::chrono::steady_clock::now();
    if (walk.found != static_cast<std::int64_t>(matches.size())) {
      state.SkipWithError("the search and the walk found different elements");
      break;
    }
    walkCalls += walk.calls;
    elements = walk.elements;
    searchSeconds += seconds(searched - start);
    walkSeconds += seconds(walked - walkStart);
    state.SetIterationTime(seconds(searched - start));
    std::fprintf(stderr, "search %.2f s, %lld calls; walk %.2f s, %lld calls, %lld elements\n",
                 seconds(searched - start), static_cast<long long>(toolkit->calls().getAttributeCallCount()),
                 seconds(walked - walkStart), static_cast<long long>(walk.calls),
                 static_cast<long long>(walk.elements));
  }

  const double n = static_cast<double>(state.iterations());
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["found"] = static_cast<double>(found) / n;
  state.counters["search_calls"] = static_cast<double>(searchCalls) / n;
  state.counters["walk_calls"] = static_cast<double>(walkCalls) / n;
  state.counters["search_s"] = searchSeconds / n;
  state.counters["walk_s"] = walkSeconds / n;
  state.counters["calls_ratio_vs_walk"] = walkCalls > 0 ? static_cast<double>(searchCalls) / walkCalls : 0;
  state.counters["time_ratio_vs_walk"] = walkSeconds > 0 ? searchSeconds / walkSeconds : 0;
}
BENCHMARK(BM_SelectorSearchAgainstPlainWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  world.reset();  // the desktop and its programs end before the process
  benchmark::Shutdown();
  return 0;
}
