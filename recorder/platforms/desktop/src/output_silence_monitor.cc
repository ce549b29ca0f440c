#include "plenum/desktop/output_silence_monitor.h"

#include "plenum/accessibility/system_readers.h"

namespace plenum {

struct OutputSilenceMonitor::State {
  std::shared_ptr<platform::OutputVolume> output;
  PlenumLogger logger;
  std::function<void(bool)> report;
  std::optional<bool> lastSilent;  // on the queue

  void tick() {
    const auto silent = output ? updateVolumeZeroState(*output, logger, lastSilent) : std::nullopt;
    report(!silent.value_or(false));
  }
};

OutputSilenceMonitor::OutputSilenceMonitor(const RecorderEnvironment& environment, PlenumLogger logger,
                                           std::function<void(bool)> report)
    : queue_(environment.queue("whole-desktop-meeting-recorder.system-output-volume")),
      state_(std::make_shared<State>(State{environment.outputVolume, std::move(logger), std::move(report), {}})) {}

OutputSilenceMonitor::~OutputSilenceMonitor() { stop(); }

void OutputSilenceMonitor::start() {
  queue_.call([this] {
    if (loop_) return;
    std::weak_ptr<State> weak = state_;
    loop_ = std::make_unique<RecorderLoop>(queue_.queue(), std::chrono::seconds(1), [weak] {
      auto state = weak.lock();
      if (state) state->tick();
      return state != nullptr;
    });
    loop_->start(base::Duration::zero());
  });
}

void OutputSilenceMonitor::stop() {
  queue_.call([this] {
    if (loop_) loop_->stop();
    loop_.reset();
    state_->lastSilent.reset();
  });
}

}  // namespace plenum
