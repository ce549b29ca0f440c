#include "glimpse/mic_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "base/serial_queue.h"

namespace glimpse {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 3s;

std::string programOf(const platform::AudioRecordingClient& client) {
  if (!client.applicationName.empty()) return client.applicationName;
  return "pid " + std::to_string(client.pid);
}

}  // namespace

std::shared_ptr<MicMonitor> MicMonitor::start(std::shared_ptr<platform::AudioCapture> audio,
                                              std::shared_ptr<base::Executor> executor, int ownPid) {
  std::shared_ptr<MicMonitor> monitor(new MicMonitor(std::move(audio), std::move(executor), ownPid));
  monitor->executor_->async([weak = std::weak_ptr<MicMonitor>(monitor)] {
    if (auto self = weak.lock()) self->begin();
  });
  return monitor;
}

std::shared_ptr<MicMonitor> MicMonitor::shared(
    const std::function<std::shared_ptr<platform::AudioCapture>()>& audio) {
  static std::mutex mutex;
  static std::weak_ptr<MicMonitor> current;
  std::lock_guard lock(mutex);
  if (auto running = current.lock()) return running;
  auto queue = std::make_shared<base::SerialQueue>("glimpse.mic-monitor");
  auto monitor = start(audio(), queue, static_cast<int>(::getpid()));
  current = monitor;
  return monitor;
}

MicMonitor::MicMonitor(std::shared_ptr<platform::AudioCapture> audio, std::shared_ptr<base::Executor> executor,
                       int ownPid)
    : audio_(std::move(audio)), executor_(std::move(executor)), ownPid_(ownPid) {}

MicMonitor::~MicMonitor() {
  // The last holder may be any thread; the executor's tasks hold us weakly.
  poll_.cancel();
  changes_ = platform::Subscription();
}

void MicMonitor::begin() {
  if (audio_) {
    changes_ = audio_->observeRecordingClients([weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->executor_->async([weak] {
        if (auto again = weak.lock()) again->refresh();
      });
    });
  }
  refresh();
  schedulePoll();
}

void MicMonitor::schedulePoll() {
  poll_ = executor_->asyncAfter(kPollInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->refresh();
    self->schedulePoll();
  });
}

void MicMonitor::refresh() {
  auto clients = audio_ ? audio_->recordingClients() : base::failure("audio.unavailable", "no sound server");
  auto sources = audio_ ? audio_->sources() : base::failure("audio.unavailable", "no sound server");
  if (!clients.ok()) {
    std::lock_guard lock(mutex_);
    health_ = "error";
    read_ = true;
    return;
  }
  std::set<std::uint32_t> monitors;
  if (sources.ok()) {
    for (const auto& source : *sources) {
      if (source.isMonitor) monitors.insert(source.id);
    }
  }
  std::set<std::string> holding;
  for (const auto& client : *clients) {
    if (!client.active || client.pid == ownPid_ || monitors.count(client.sourceId)) continue;
    holding.insert("mic:" + programOf(client));
  }
  std::lock_guard lock(mutex_);
  attributions_.assign(holding.begin(), holding.end());
  health_ = "ok";
  read_ = true;
}

MicSnapshot MicMonitor::snapshot() const {
  std::lock_guard lock(mutex_);
  MicSnapshot snapshot;
  snapshot.health = health_;
  if (read_) {
    snapshot.mic_active = std::any_of(attributions_.begin(), attributions_.end(),
                                      [](const std::string& entry) { return entry.rfind("mic:", 0) == 0; });
  }
  return snapshot;
}

std::vector<std::string> MicMonitor::attributions() const {
  std::lock_guard lock(mutex_);
  return attributions_;
}

}  // namespace glimpse
