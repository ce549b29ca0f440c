#pragma once
// A system log that keeps every line, for assertions on what the engine logged.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_log.h"

namespace hearken::test {

class MemoryLog final : public platform::SystemLog {
 public:
  struct Line {
    platform::LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
  };

  void write(platform::LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
  }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& line : lines()) out.push_back(line.message);
    return out;
  }

  // Lines containing `text`.
  std::size_t count(const std::string& text) const {
    auto all = messages();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& m) { return m.find(text) != std::string::npos; }));
  }

  bool contains(const std::string& text) const { return count(text) > 0; }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace hearken::test
