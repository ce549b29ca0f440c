#pragma once
// A SystemLog that keeps what is written to it: "Category: message" lines.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"

namespace platform::native {

class LogLines final : public SystemLog {
 public:
  void write(LogLevel, std::string_view, std::string_view category, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(category) + ": " + std::string(message));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace platform::native
