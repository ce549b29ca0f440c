#pragma once
// Shared pieces of the benchmarks that measure several runs and generate
// their own data: the spread of the runs, and text-like bytes that
// compress about as browser data does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counters `<name>_min`, `<name>_median` and `<name>_max` of the runs.
inline void reportSpread(benchmark::State& state, const std::string& name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  state.counters[name + "_min"] = values.front();
  state.counters[name + "_median"] = values[values.size() / 2];
  state.counters[name + "_max"] = values.back();
}

// `size` bytes of words and numbers as browser data holds them.
inline std::string browserLikeText(std::mt19937& rng, std::size_t size) {
  static const char* words[] = {"meeting", "\"clientId\":", "spaces/", "https://", "title", "0f1e2d3c", "{", "}", ","};
  std::string out;
  while (out.size() < size) {
    out += words[rng() % 9];
    if (rng() % 3 == 0) out += std::to_string(rng());
  }
  out.resize(size);
  return out;
}

}  // namespace bench
