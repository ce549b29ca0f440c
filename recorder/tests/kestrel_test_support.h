#pragma once
// Tests against the stand-in core library (libkestrel.so), in process: each
// test gets its own script and trace file (KESTREL_SCRIPT, KESTREL_TRACE) in
// a temporary folder. The library's threads are real, so waits are bounded
// in real time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plenum/core/kestrel_core_library.h"
#include "testing/temp_dir.h"

namespace plenum::test {

class KestrelScript {
 public:
  explicit KestrelScript(const std::vector<nlohmann::json>& steps = {}) {
    setScript(steps);
    ::setenv("KESTREL_TRACE", (dir_ / "trace.txt").c_str(), 1);
  }
  ~KestrelScript() {
    KestrelCoreLibrary::joinShutdownThreads();
    ::unsetenv("KESTREL_SCRIPT");
  }

  void setScript(const std::vector<nlohmann::json>& steps) {
    std::string text;
    for (const auto& step : steps) text += step.dump() + "\n";
    ::setenv("KESTREL_SCRIPT", dir_.write("script.jsonl", text).c_str(), 1);
  }

  std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "trace.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::size_t count(const std::string& entry) const {
    std::size_t n = 0;
    for (const auto& line : trace()) n += line == entry || line.rfind(entry + " x", 0) == 0;
    return n;
  }
  // The trace entries that start with one of `prefixes`, in order.
  std::vector<std::string> only(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> kept;
    for (const auto& line : trace()) {
      for (const auto& prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) {
          kept.push_back(line);
          break;
        }
      }
    }
    return kept;
  }
  // Waits (bounded) until the trace holds `entry` at least `times` times.
  bool waitFor(const std::string& entry, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::size_t times = 1) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (count(entry) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  const qmtest::TempDir& dir() const { return dir_; }

 private:
  qmtest::TempDir dir_;
};

}  // namespace plenum::test
