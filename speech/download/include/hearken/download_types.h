#pragma once
// The vocabulary of model downloads: the request time-out, the phases and
// progress reports handed to a caller's progress handler.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace hearken {

struct DownloadConfig {
  double timeout = 1800;  // seconds; idle time-out of every download request
  static const DownloadConfig& defaultConfig();
};

struct DownloadPhase {
  enum class Kind { downloading, compiling, listing };
  Kind kind = Kind::listing;
  int completedFiles = 0;  // downloading
  int totalFiles = 0;      // downloading
  std::string modelName;   // compiling

  static DownloadPhase downloading(int completedFiles, int totalFiles) {
    return {Kind::downloading, completedFiles, totalFiles, {}};
  }
  static DownloadPhase compiling(std::string modelName) { return {Kind::compiling, 0, 0, std::move(modelName)}; }
  static DownloadPhase listing() { return {Kind::listing, 0, 0, {}}; }
  bool operator==(const DownloadPhase&) const = default;
};

struct DownloadProgress {
  double fractionCompleted = 0;
  DownloadPhase phase;
  bool operator==(const DownloadProgress&) const = default;
};

// May be called from any thread.
using ProgressHandler = std::function<void(const DownloadProgress&)>;

// Per-transfer settings that replace those of the shared session.
struct SessionConfiguration {
  double timeout = 1800;
  std::optional<std::string> proxy;
};

}  // namespace hearken
