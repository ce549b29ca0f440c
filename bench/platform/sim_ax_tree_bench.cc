// A screen-context read over a simulated accessibility tree of 10,002
// elements: a depth-first walk that reads "AXValue", "AXDescription",
// "AXTitle" and "AXChildren" of every element and joins the texts, as the
// dictation's context read does. The reference, measured in the same run, is
// the same walk over the same tree as plain structs in memory (the cost of
// the walk and the strings alone).
//
// Counters: elements per second for both, and the ratio of the simulated
// walk's time to the reference's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../support/inbox_tree.h"
#include "platform/accessibility.h"
#include "platform/sim/sim_platform.h"

namespace {

// The application, its window, the groups and their texts.
constexpr int kElements = 2 + bench::kInboxGroups * (bench::kInboxTextsPerGroup + 1);

std::string scene() {
  return R"({"accessibility": )" + bench::inboxAccessibilityJson(7, /*focusedBody=*/false) + "}";
}

void appendText(const platform::AXResult<platform::AXValue>& value, std::string& out) {
  if (!value.ok()) return;
  if (const std::string* text = value->get<std::string>()) {
    out += *text;
    out += ' ';
  }
}

std::string collect(const platform::AXElement& element) {
  std::string out;
  appendText(element.attribute("AXValue"), out);
  appendText(element.attribute("AXDescription"), out);
  appendText(element.attribute("AXTitle"), out);
  if (auto children = element.attribute("AXChildren")) {
    for (const auto& child : children->elements()) out += collect(child);
  }
  return out;
}

double referenceSeconds = 0;

void BM_PlainTreeWalk(benchmark::State& state) {
  // The application's node above the window, as in the simulated tree.
  const bench::PlainNode tree{"", "", "", {bench::plainInboxWindow()}};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(bench::collectPlainTexts(tree));
  referenceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
  state.counters["elements/s"] = benchmark::Counter(static_cast<double>(kElements) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainTreeWalk)->Unit(benchmark::kMillisecond);

void BM_SimulatedTreeContextRead(benchmark::State& state) {
  auto sim = platform::sim::create();
  if (!sim.desktop->apply(scene()).ok()) {
    state.SkipWithError("the scene did not load");
    return;
  }
  platform::AXElement app = sim.platform.accessibility->application(7);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(collect(app));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   static_cast<double>(state.iterations());
  state.counters["elements/s"] = benchmark::Counter(static_cast<double>(kElements) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  if (referenceSeconds > 0) state.counters["ratio_to_plain"] = seconds / referenceSeconds;
}
BENCHMARK(BM_SimulatedTreeContextRead)->Unit(benchmark::kMillisecond);

}  // namespace
