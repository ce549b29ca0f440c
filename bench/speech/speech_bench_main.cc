// Runs the speech benchmarks and prints, for each pair, the ratio of our
// time to the reference's ("BM_X/ours" against "BM_X/reference"). With
// --benchmark_repetitions the ratio is that of the medians, which a busy
// machine disturbs less than a single run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, times] : times_) {
      const auto slash = name.find("/ours");
      if (slash == std::string::npos) continue;
      const std::string reference = name.substr(0, slash) + "/reference" + name.substr(slash + 5);
      auto it = times_.find(reference);
      if (it == times_.end() || median(it->second) <= 0) continue;
      std::printf("ratio %s: %.3f (ours / reference)\n", name.substr(0, slash).c_str(),
                  median(times) / median(it->second));
    }
  }

 private:
  static double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
