#include "plenum/capture/system_audio_capturer.h"

#include "plenum/capture/bounded_handoff.h"
#include "plenum/capture/buffer_drop_log.h"
#include "plenum/capture/capture_restarts.h"
#include "plenum/logging/buffer_metrics_service.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;

constexpr auto kRestartDelay = 2s;
constexpr char kMetricName[] = "system-audio-loopback";
constexpr char kSourceLabel[] = "system-audio";

}  // namespace

class SystemAudioCapturer::Actor : public std::enable_shared_from_this<Actor> {
 public:
  Actor(const CaptureEnvironment& environment, std::weak_ptr<SystemAudioCapturerDelegate> delegate,
        const std::string& windowId)
      : environment_(environment),
        logger_(environment.logger("SystemAudioCapturerActor", windowId)),
        queue_(environment.queue("SystemAudioCapturer.actor")),
        drops_(std::make_shared<BufferDropLog>(logger_, "LoopbackAudioStream", kMaxPendingBuffers)),
        delegate_(std::move(delegate)) {}

  ~Actor() {
    logger_.debug("Deinitializing SystemAudioCapturerActor");
    if (audioStream_) logger_.error("Audio stream is not nil in deinit. Was end() not called properly?");
  }

  base::Executor& queue() { return *queue_; }

  void start() {
    shouldBeRunning_ = true;
    restarts_.refill();
    ++lifecycleVersion_;
    metrics()->start();
    startCapture(lifecycleVersion_);
  }

  void end() {
    logger_.info("Stopping recorder for system audio capture");
    shouldBeRunning_ = false;
    ++lifecycleVersion_;
    metrics()->stop(true);
    auto stream = std::exchange(audioStream_, nullptr);
    delegate_.reset();
    isStopping_ = true;
    if (stream) {
      if (auto stopped = stream->stopAudioStream(); !stopped) {
        logger_.error("Failed to stop loopback audio stream: " + stopped.error().message);
      }
    }
    isStopping_ = false;
  }

 private:
  std::shared_ptr<BufferMetricsService> metrics() {
    if (!metrics_) {
      metrics_ = BufferMetricsService::create(kMetricName, logger_,
                                              environment_.queue(std::string("BufferMetricsService.") + kMetricName));
    }
    return metrics_;
  }

  void startCapture(std::uint64_t version) {
    if (!shouldBeRunning_) {
      logger_.info("startCapture() skipped because shouldBeRunning is false.");
      return;
    }
    if (audioStream_ || isStopping_) {
      logger_.info("startCapture() called but audio stream is already active or stopping.");
      return;
    }
    logger_.info("Starting loopback audio stream for system audio capture ...");
    std::weak_ptr<Actor> weak = weak_from_this();
    auto handoff = std::make_shared<BoundedHandoff>(queue_, kMaxPendingBuffers);
    auto stream = LoopbackAudioStream::create(
        environment_, logger_, "SystemAudioCapturer.audioSampleBufferQueue",
        [weak, handoff, drops = drops_](LoopbackAudioBuffer buffer) {
          // In capture order on the actor's queue; a buffer that finds the
          // hand-off full is dropped (its lease goes back to the pool).
          const bool accepted = handoff->post([weak, buffer = std::move(buffer)]() mutable {
            if (auto self = weak.lock()) self->handleAudioBuffer(std::move(buffer));
          });
          if (!accepted) drops->dropped();
        },
        [weak](const std::shared_ptr<LoopbackAudioStream>& stopped, const std::optional<base::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          self->queue_->async([weak, stopped, error] {
            if (auto actor = weak.lock()) actor->handleAudioStreamStopped(stopped, error);
          });
        });
    if (!shouldBeRunning_ || version != lifecycleVersion_ || isStopping_) {
      logger_.info("Aborting startCapture() because state changed during async setup.");
      return;
    }
    audioStream_ = stream;
    if (auto started = stream->startAudioStream(); !started) {
      logger_.error("Failed to start media capture: " + started.error().message);
      audioStream_.reset();
      return;
    }
    if (!shouldBeRunning_ || version != lifecycleVersion_ || isStopping_) {
      logger_.info("Stopping newly started loopback audio stream because state changed.");
      if (auto stopped = stream->stopAudioStream(); !stopped) {
        logger_.error("Failed to stop pending loopback audio stream after lifecycle change: " +
                      stopped.error().message);
      }
      audioStream_.reset();
    }
  }

  void handleAudioStreamStopped(const std::shared_ptr<LoopbackAudioStream>& stream,
                                const std::optional<base::Error>& error) {
    if (!shouldBeRunning_) {
      logger_.info("Loopback audio stream stopped after capture was disabled; not restarting.");
      return;
    }
    if (isStopping_) {
      logger_.info("Loopback audio stream stopped after explicit end(); not restarting.");
      return;
    }
    if (!audioStream_ || audioStream_ != stream) {
      logger_.info("Ignoring stop callback from stale loopback audio stream instance.");
      return;
    }
    if (error) logger_.error("Loopback stream stopped with error: " + error->message);
    if (restarts_.remaining() < 1) {
      logger_.error("Loopback audio stream stopped -- Not attempting to restart capture.");
      return;
    }
    logger_.errorJoined("Loopback audio stream stopped -- Attempting to restart capture.", restarts_.remaining(),
                        "attempts left.");
    metrics()->stop(true);
    audioStream_.reset();
    restarts_.spend(environment_, logger_);
    const std::uint64_t version = lifecycleVersion_;
    queue_->asyncAfter(kRestartDelay, [weak = weak_from_this(), version] {
      auto self = weak.lock();
      if (!self) return;
      if (!self->shouldBeRunning_ || self->isStopping_ || self->lifecycleVersion_ != version) {
        self->logger_.info("Skipping restart because lifecycle changed during restart delay.");
        return;
      }
      self->startCapture(version);
    });
  }

  void handleAudioBuffer(LoopbackAudioBuffer buffer) {
    if (buffer.timestampNs < 0) {
      metrics()->recordInvalidTimestamp(buffer.timestampNs, buffer.receivedAtNanoseconds, buffer.isZeroFilled,
                                        kSourceLabel);
    } else {
      metrics()->record(buffer.bufferByteLength, buffer.frameLength, static_cast<std::uint64_t>(buffer.timestampNs),
                        buffer.receivedAtNanoseconds, buffer.isZeroFilled, kSourceLabel);
    }
    if (auto delegate = delegate_.lock()) {
      delegate->handleSpeakerAudioBuffer(std::move(buffer.bufferLease), buffer.timestampNs, buffer.durationNs);
    } else {
      buffer.bufferLease->release();
    }
  }

  static constexpr std::size_t kMaxPendingBuffers = 256;

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const std::shared_ptr<base::Executor> queue_;
  const std::shared_ptr<BufferDropLog> drops_;
  // Queue only.
  std::weak_ptr<SystemAudioCapturerDelegate> delegate_;
  std::shared_ptr<LoopbackAudioStream> audioStream_;
  RestartBudget restarts_;
  bool isStopping_ = false;
  bool shouldBeRunning_ = false;
  std::uint64_t lifecycleVersion_ = 0;
  std::shared_ptr<BufferMetricsService> metrics_;
};

SystemAudioCapturer::SystemAudioCapturer(const CaptureEnvironment& environment,
                                         std::weak_ptr<SystemAudioCapturerDelegate> delegate,
                                         const std::string& windowId)
    : actor_(std::make_shared<Actor>(environment, std::move(delegate), windowId)) {}

SystemAudioCapturer::~SystemAudioCapturer() = default;

void SystemAudioCapturer::start() {
  actor_->queue().async([actor = actor_] { actor->start(); });
}

void SystemAudioCapturer::end() {
  runOnQueue(actor_->queue(), [actor = actor_] { actor->end(); });
}

}  // namespace plenum
