#include "plenum/frame/ui_dumps.h"

#include "plenum/core/kestrel_bridge.h"
#include "plenum/uirecorder/glimpse_service.h"

namespace plenum {
namespace {

void removeDump(const std::filesystem::path& path) {
  std::error_code ignored;  // a dump that was never written is no error
  std::filesystem::remove(path, ignored);
}

}  // namespace

UiDumps::UiDumps(Options options) : options_(std::move(options)) {}

std::optional<std::vector<std::uint32_t>> UiDumps::windows() const {
  if (!options_.callWindowsOnly) return std::nullopt;
  std::lock_guard lock(windowsMutex_);
  return callWindows_;
}

void UiDumps::setCallWindows(std::vector<std::uint32_t> windowIds) {
  std::lock_guard lock(windowsMutex_);
  callWindows_ = std::move(windowIds);
}

bool UiDumps::available() const { return options_.glimpse && options_.dumpPath; }

void UiDumps::record(std::optional<std::int32_t> pid, const std::string& uploading, const std::string& key,
                     const std::filesystem::path& path) {
  options_.glimpse->record(options_.processName, pid, path.string(), GlimpseService::defaultDurationMs, false,
                           [bridge = options_.bridge, logger = options_.logger, uploading, key, path](bool success) {
                             auto live = bridge.lock();
                             if (!success || !live) {
                               removeDump(path);
                               return;
                             }
                             if (!uploading.empty()) logger.info(uploading + path.string());
                             live->on_debug_file(path.string(), key);
                           },
                           windows());
}

void UiDumps::start(std::optional<std::int32_t> pid) {
  if (!available()) return;
  record(pid, "Uploading start UI recording from ", options_.keyPrefix + "_ax_tree_start.json",
         options_.dumpPath(options_.processName));
}

void UiDumps::close(std::optional<std::int32_t> pid) {
  if (!available()) return;
  record(pid, "Uploading close UI recording from ", options_.keyPrefix + "_ax_tree_close.json",
         options_.dumpPath(options_.processName));
}

void UiDumps::closeSync(std::optional<std::int32_t> pid) {
  if (!available()) return;
  const auto path = options_.dumpPath(options_.processName);
  if (!options_.glimpse->recordSync(options_.processName, pid, path.string(), GlimpseService::defaultDurationMs,
                                    windows())) {
    options_.logger.error("Failed to record close UI recording from " + path.string());
    removeDump(path);
    return;
  }
  auto bridge = options_.bridge.lock();
  if (!bridge) {
    removeDump(path);
    return;
  }
  options_.logger.info("Uploading close UI recording from " + path.string());
  bridge->on_debug_file(path.string(), options_.keyPrefix + "_ax_tree_close.json");
}

void UiDumps::periodic(std::optional<std::int32_t> appPid) {
  const std::int64_t number = counter_.fetch_add(1);
  if (!appPid || !available()) return;
  const auto path = options_.dumpPath(options_.processName);
  options_.logger.info("Recording " + options_.appWord + " UI tree to " + path.string());
  record(appPid, "", options_.keyPrefix + "_ax_tree_" + std::to_string(number) + ".json", path);
}

void UiDumps::uploadMicOnDump(const std::filesystem::path& path) {
  if (micOnDumpUploaded_.exchange(true)) return;
  options_.logger.info("Uploading mic-on AX dump from " + path.string());
  if (auto bridge = options_.bridge.lock()) bridge->on_debug_file(path.string(), options_.keyPrefix + "_ax_tree_mic_on.json");
}

}  // namespace plenum
