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
#include <sstream>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/sim_platform.h"

namespace {

constexpr int kGroups = 100;
constexpr int kTextsPerGroup = 99;
constexpr int kElements = 2 + kGroups * (kTextsPerGroup + 1);

std::string scene() {
  std::ostringstream json;
  json << R"({"accessibility": {"applications": [{"pid": 7, "children": [{"id": "w", "role": "AXWindow",)"
       << R"("attributes": {"AXTitle": "Inbox"}, "children": [)";
  for (int g = 0; g < kGroups; ++g) {
    json << (g ? "," : "") << R"({"role": "AXGroup", "attributes": {"AXDescription": "group"}, "children": [)";
    for (int t = 0; t < kTextsPerGroup; ++t) {
      json << (t ? "," : "") << R"({"role": "AXStaticText", "attributes": {"AXValue": "message )" << t << R"("}})";
    }
    json << "]}";
  }
  json << "]}]}]}}";
  return json.str();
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

// The reference: the same tree as plain structs.
struct Node {
  std::string value, description, title;
  std::vector<Node> children;
};

Node plainTree() {
  Node window{"", "", "Inbox", {}};
  for (int g = 0; g < kGroups; ++g) {
    Node group{"", "group", "", {}};
    for (int t = 0; t < kTextsPerGroup; ++t) group.children.push_back({"message " + std::to_string(t), "", "", {}});
    window.children.push_back(std::move(group));
  }
  return Node{"", "", "", {std::move(window)}};
}

std::string collect(const Node& node) {
  std::string out;
  for (const std::string* text : {&node.value, &node.description, &node.title}) {
    if (!text->empty()) {
      out += *text;
      out += ' ';
    }
  }
  for (const auto& child : node.children) out += collect(child);
  return out;
}

double referenceSeconds = 0;

void BM_PlainTreeWalk(benchmark::State& state) {
  Node tree = plainTree();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(collect(tree));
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
