#include "plenum/accessibility/chromium_ax_guard.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/application_identity.h"
#include "platform/processes.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

namespace {

constexpr std::array<std::string_view, 19> kChromiumBundleIds{
    "com.google.Chrome",          "com.google.Chrome.beta",      "com.google.Chrome.canary",
    "com.google.Chrome.dev",      "com.google.chrome.for.testing", "company.thebrowser.Browser",
    "company.thebrowser.dia",     "com.brave.Browser",           "com.brave.Browser.beta",
    "com.brave.Browser.nightly",  "ai.perplexity.comet",         "com.microsoft.edgemac",
    "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev",   "com.microsoft.edgemac.Canary",
    "com.vivaldi.Vivaldi",        "com.operasoftware.Opera",     "com.operasoftware.OperaGX",
    "org.chromium.Chromium"};

constexpr std::size_t kMaxRememberedProcesses = 1023;
constexpr auto kReportWindow = std::chrono::seconds(60);

const std::set<std::string>& chromiumBundleIds() {
  static const std::set<std::string> ids = [] {
    std::set<std::string> set;
    for (auto id : kChromiumBundleIds) set.insert(remapBundleIdForTest(std::string(id)));
    return set;
  }();
  return ids;
}

}  // namespace

struct ChromiumAxGuard::State {
  State(std::shared_ptr<platform::Processes> p, std::shared_ptr<LogContext> log, const base::Clock& c)
      : processes(std::move(p)), logger(std::move(log), std::string(kPlenumSubsystem), "ChromiumAxGuard"), clock(c) {}

  const std::shared_ptr<platform::Processes> processes;
  const PlenumLogger logger;
  const base::Clock& clock;
  std::atomic<bool> disabled{false};

  std::mutex pidMutex;
  std::map<std::pair<int, std::int64_t>, bool> pidCache;  // (pid, start time) -> answer

  std::mutex countMutex;
  std::map<std::string, std::int64_t, std::less<>> blockedCounts;
  std::optional<base::MonotonicTime> lastReport;

  void recordBlockedCall(std::string_view site) {
    std::optional<std::map<std::string, std::int64_t, std::less<>>> report;
    {
      std::lock_guard lock(countMutex);
      ++blockedCounts[std::string(site)];
      auto now = clock.monotonicNow();
      if (!lastReport || now - *lastReport >= kReportWindow) {
        lastReport = now;
        report = std::move(blockedCounts);
        blockedCounts.clear();
      }
    }
    if (!report) return;
    std::string text = "[";
    bool first = true;
    for (const auto& [name, count] : *report) {
      text += (first ? "\"" : ", \"") + name + "\": " + std::to_string(count);
      first = false;
    }
    text += "]";
    logger.info("Chromium AX kill switch blocked calls in last window: " + text);
  }
};

ChromiumAxGuard::ChromiumAxGuard(std::shared_ptr<platform::Processes> processes, std::shared_ptr<LogContext> log,
                                 const base::Clock& clock)
    : state_(std::make_unique<State>(std::move(processes), std::move(log), clock)) {}

ChromiumAxGuard::~ChromiumAxGuard() = default;

void ChromiumAxGuard::initialize(std::optional<bool> disableChromiumAx) {
  bool disabled = disableChromiumAx.value_or(false);
  state_->disabled = disabled;
  if (disabled) {
    state_->logger.info("Chromium AX kill switch enabled via SDK config; Chromium AX activity will be suppressed");
  }
}

bool ChromiumAxGuard::isDisabled() const { return state_->disabled; }

bool ChromiumAxGuard::isChromiumBundleId(const std::optional<std::string>& bundleId) {
  return bundleId && chromiumBundleIds().count(*bundleId) > 0;
}

bool ChromiumAxGuard::isChromiumPid(int pid) {
  if (pid < 1 || !state_->processes) return false;
  auto process = state_->processes->process(pid);
  if (!process) return false;  // no such process
  std::int64_t start = process->startTime ? process->startTime->time_since_epoch().count() : 0;
  std::pair key{pid, start};
  {
    std::lock_guard lock(state_->pidMutex);
    if (auto it = state_->pidCache.find(key); it != state_->pidCache.end()) return it->second;
  }
  bool answer = isChromiumBundleId(platform::bundleIdForProcess(*process));
  std::lock_guard lock(state_->pidMutex);
  if (state_->pidCache.size() > kMaxRememberedProcesses) state_->pidCache.clear();
  state_->pidCache[key] = answer;
  return answer;
}

bool ChromiumAxGuard::shouldBlockAx(int pid, std::string_view site) {
  if (!state_->disabled) return false;
  if (!isChromiumPid(pid)) return false;
  state_->recordBlockedCall(site);
  return true;
}

bool ChromiumAxGuard::shouldBlockAx(const platform::AXElement& element, std::string_view site) {
  if (!state_->disabled) return false;
  auto pid = element.pid();
  if (!pid.ok()) return false;
  return shouldBlockAx(*pid, site);
}

}  // namespace plenum
