#include "plenum/capture/mic_hal_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/audio_capture.h"
#include "platform/processes.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;

constexpr auto kSafetyPollInterval = 3s;
constexpr auto kRecomputeCoalesceInterval = 50ms;
// How far up a helper's parent chain its application is looked for.
constexpr int kMaxMonitorAncestry = 32;

std::vector<std::string> difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> result;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
  return result;
}

}  // namespace

std::shared_ptr<MicHalMonitor> MicHalMonitor::create(const CaptureEnvironment& environment) {
  return std::shared_ptr<MicHalMonitor>(new MicHalMonitor(environment));
}

MicHalMonitor::MicHalMonitor(const CaptureEnvironment& environment)
    : environment_(environment),
      logger_(environment.logger("MicHalMonitor")),
      halQueue_(environment.queue("MicHalMonitorHalQueue")) {}

bool MicHalMonitor::isSupported() const { return environment_.audio != nullptr; }

std::string MicHalMonitor::formatAttributionList(const std::vector<std::string>& attributions) {
  std::string text;
  for (const auto& entry : attributions) {
    if (!text.empty()) text += ", ";
    text += entry.rfind("mic:", 0) == 0 ? entry.substr(4) : entry;
  }
  return text;
}

base::Uuid MicHalMonitor::subscribe(const ApplicationProgram& program, AttributionHandler handler) {
  const base::Uuid id = publisher_.subscribe(program, std::move(handler));
  startIfNeeded();
  halQueue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->scheduleRecompute();
  });
  return id;
}

void MicHalMonitor::unsubscribe(const base::Uuid& id) { publisher_.unsubscribe(id); }

void MicHalMonitor::startIfNeeded() {
  if (!isSupported()) return;
  {
    std::lock_guard lock(startLock_);
    if (std::exchange(started_, true)) return;
  }
  logger_.info("Starting sound-server mic monitor...");
  halQueue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->processListListener_ = self->environment_.audio->observeRecordingClients([weak] {
      auto monitor = weak.lock();
      if (!monitor) return;
      monitor->halQueue_->async([weak] {
        if (auto again = weak.lock()) again->scheduleRecompute();
      });
    });
    self->recompute();
    self->schedulePoll();
  });
}

void MicHalMonitor::schedulePoll() {
  pollTimer_ = halQueue_->asyncAfter(kSafetyPollInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->recompute();
    self->schedulePoll();
  });
}

void MicHalMonitor::scheduleRecompute() {
  if (recomputeScheduled_) return;
  recomputeScheduled_ = true;
  halQueue_->asyncAfter(kRecomputeCoalesceInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->recomputeScheduled_ = false;
    self->recompute();
  });
}

std::vector<ApplicationProgram> MicHalMonitor::programsOf(int pid,
                                                          const std::vector<ApplicationProgram>& subscribed) const {
  if (!environment_.processes) return {};
  auto process = environment_.processes->process(pid);
  // The process's own programs, else its nearest ancestor's.
  for (int step = 0; process && step <= kMaxMonitorAncestry; ++step) {
    std::vector<ApplicationProgram> programs;
    std::copy_if(subscribed.begin(), subscribed.end(), std::back_inserter(programs),
                 [&](const ApplicationProgram& program) { return program.matches(*process); });
    if (!programs.empty()) return programs;
    const int parent = process->parentPid;
    if (parent <= 1 || parent == process->pid) break;
    process = environment_.processes->process(parent);
  }
  return {};
}

void MicHalMonitor::recompute() {
  auto clients = environment_.audio->recordingClients();
  if (!clients) {
    if (publisher_.setHealthState(MicSourceHealth::error) == MicSourceHealth::ok) {
      logger_.error("Sound-server mic monitor cannot enumerate audio processes; mic state unknown");
    }
    return;
  }
  const auto subscribed = publisher_.subscribedPrograms();
  if (subscribed.empty()) return;
  const int self = static_cast<int>(::getpid());
  std::set<std::string> holding;
  for (const auto& client : *clients) {
    if (!client.active || client.pid <= 0 || client.pid == self) continue;
    for (const auto& program : programsOf(client.pid, subscribed)) holding.insert(micAttribution(program));
  }
  const std::vector<std::string> result(holding.begin(), holding.end());
  const auto previous = publisher_.lastAttributions();
  const bool wasError = publisher_.setHealthState(MicSourceHealth::ok) == MicSourceHealth::error;
  publisher_.markReady();
  if (wasError) logger_.info("Sound-server mic monitor recovered; enumerating audio processes again");
  if (!previous) {
    logger_.info("Sound-server mic monitor initial state: " +
                 (result.empty() ? std::string("no process holding the mic") : formatAttributionList(result)));
  } else if (*previous != result) {
    if (auto added = difference(result, *previous); !added.empty()) {
      logger_.info("Sound-server mic ACTIVE for " + formatAttributionList(added));
    }
    if (auto gone = difference(*previous, result); !gone.empty()) {
      logger_.info("Sound-server mic INACTIVE for " + formatAttributionList(gone));
    }
  }
  publisher_.publish(result);
}

}  // namespace plenum
