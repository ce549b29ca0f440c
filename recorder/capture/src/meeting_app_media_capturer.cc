#include "plenum/capture/meeting_app_media_capturer.h"

#include "base/uuid.h"
#include "plenum/capture/bounded_handoff.h"
#include "plenum/capture/buffer_drop_log.h"
#include "plenum/capture/capture_restarts.h"
#include "plenum/capture/loopback_audio_stream.h"
#include "plenum/capture/stream_start.h"
#include "plenum/logging/buffer_metrics_service.h"
#include "plenum/readers/capture_resolution.h"
#include "plenum/utils/format.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstFrameTimeout = 5s;
constexpr auto kRestartDelay = 2s;
constexpr int kFramesPerSecond = 20;
constexpr int kQueueDepth = 8;
constexpr std::size_t kMaxPendingSamples = 256;
constexpr char kMetricName[] = "meeting-app-audio";

const char* text(bool value) { return value ? "true" : "false"; }

std::string size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

std::optional<MixedContentPlacement> mixedContentPlacement(const platform::ScreenRect& content, double scale,
                                                           const platform::ScreenRect& windowFrame, int frameWidth,
                                                           int frameHeight) {
  const double aspect = windowFrame.height > 0 ? windowFrame.width / windowFrame.height : 0;
  if (!(scale > 0) || !(content.width > 0) || !(aspect > 0) || frameWidth < 1 || frameHeight < 1) return std::nullopt;
  const double height = scale * (content.width / aspect);
  return MixedContentPlacement{
      Rect{content.x * scale, (content.y + content.height) * scale - height, content.width * scale,
                           height},
      static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
}

class MeetingAppMediaCapturer::Actor : public std::enable_shared_from_this<Actor> {
 public:
  Actor(const CaptureEnvironment& environment, CaptureWindowPtr window,
        std::weak_ptr<MeetingAppMediaCapturerDelegate> delegate, const std::string& windowId, bool shouldUseHDRes,
        bool includeChildWindows)
      : environment_(environment.withScreenGrants(nullptr)),
        grants_(environment.screenGrants),
        logger_(environment.logger("MeetingAppMediaCapturerActor", windowId)),
        queue_(environment.queue("MeetingAppMediaCapturer.actor")),
        handoff_(queue_, kMaxPendingSamples),
        instanceId_(base::Uuid::random().toString()),
        audioDrops_(logger_, prefix() + "LoopbackAudioStream", kMaxPendingSamples),
        window_(std::move(window)),
        delegate_(std::move(delegate)),
        shouldUseHDRes_(shouldUseHDRes),
        includeChildWindows_(includeChildWindows) {}

  ~Actor() {
    log().debug("Deinitializing MeetingAppMediaCapturerActor");
    if (stream_) log().error("Video stream is not nil in deinit. Was end() not called properly?");
    if (audioStream_) log().error("Audio stream is not nil in deinit. Was end() not called properly?");
  }

  base::Executor& queue() { return *queue_; }
  void setVideoReports(VideoReports reports) { reports_ = std::move(reports); }

  void start() {
    if (stream_ || isStopping_) {
      log().info("start() called but stream is already active or stopping.");
      recording_ = true;
      return;
    }
    if (!audioStream_) {
      audioRestarts_.refill();
      metrics()->start();
    }
    recording_ = true;
    if (auto started = startAppAudioStream(); !started) {
      const std::string reason = "Failed to start loopback audio capture: " + started.error().message;
      log().error(reason);
      recording_ = false;
      reportFailure(reason);
      return;
    }
    startVideo();
  }

  void updateWindow(CaptureWindowPtr window) {
    if (window->isSameElement(*window_)) return;
    log().info("Updating window for meeting " + titleOf(*window_) + "...");
    window_ = std::move(window);
    if (stream_) {
      isStopping_ = true;
      stopVideoStream("Failed to stop stream during window update: ");
      isStopping_ = false;
    }
    if (recording_) start();
  }

  void end() {
    log().info("Stopping recorder for meeting " + titleOf(*window_) + "...");
    recording_ = false;
    metrics()->stop(true);
    watchdog_.cancel();
    videoRestart_.cancel();
    audioRestart_.cancel();
    isStopping_ = true;
    stopVideoStream("Failed to stop video stream: ");
    // What the user granted ends with the recording's last capture.
    grants_.reset();
    if (auto audio = std::exchange(audioStream_, nullptr)) {
      if (auto stopped = audio->stopAudioStream(); !stopped) {
        log().error("Failed to stop audio stream: " + stopped.error().message);
      }
    }
    delegate_.reset();
    isStopping_ = false;
  }

 private:
  // Every line starts with the instance id.
  struct PrefixedLogger {
    const Actor& actor;
    void debug(const std::string& line) const { actor.logger_.debug(actor.prefix() + line); }
    void info(const std::string& line) const { actor.logger_.info(actor.prefix() + line); }
    void error(const std::string& line) const { actor.logger_.error(actor.prefix() + line); }
  };
  PrefixedLogger log() const { return PrefixedLogger{*this}; }
  std::string prefix() const { return "[" + instanceId_ + "] "; }

  std::shared_ptr<BufferMetricsService> metrics() {
    if (!metrics_) {
      metrics_ = BufferMetricsService::create(kMetricName, logger_,
                                              environment_.queue(std::string("BufferMetricsService.") + kMetricName));
    }
    return metrics_;
  }

  void stopVideoStream(const std::string& failureText) {
    watchdog_.cancel();
    ++videoGeneration_;
    if (auto stream = std::exchange(stream_, nullptr)) {
      if (auto stopped = stream->stop(); !stopped) log().error(failureText + stopped.error().message);
    }
  }

  // --- Video.

  void startVideo() {
    const std::string title = titleOf(*window_);
    log().info("Starting video capture on " + title + " ...");
    receivedLastVideoFrame_ = false;
    deliveredSinceStart_ = false;
    auto windowId = window_->windowId();
    platform::ScreenCaptureFilter filter{platform::ScreenCaptureFilter::Kind::window, windowId.value_or(0), 0, {}};
    filter.grants = grants_;
    if (!windowId && environment_.screen->capturesDescribedWindows()) {
      // A window of the compositor's own clients: the desktop's screen-cast
      // service finds it from what accessibility tells of it.
      filter.describedWindow = platform::DescribedWindow{window_->pid().value_or(0), title, window_->frame()};
      log().info("Capturing window " + title + " through the desktop's screen-cast service");
    } else if (!windowId) {
      // The watchdog tries again: the window may still get its id.
      return cannotCapture("Could not get window id for window " + title + " isValid: " +
                           text(window_->isValid()) + " -- This should never happen.");
    }
    sourceResolution_.reset();
    lastContentRect_ = platform::ScreenRect{};
    lastWindowFrame_ = platform::ScreenRect{};

    if (windowId) {
      auto content = environment_.screen->shareableContent();
      if (!content) return videoFailed(content.error().message);
      const bool listed = std::any_of(content->windows.begin(), content->windows.end(),
                                      [&](const platform::ShareableWindow& w) { return w.id == *windowId; });
      if (!listed) {
        return cannotCapture("Could not find shareable window " + title + " -- This should never happen.");
      }
      if (!environment_.screen->isWindowShareable(*windowId)) {
        // Its owner asked not to be captured: no retry.
        const std::string reason = "Skipping non-shareable window (sharingState=None) title=" + title;
        log().info(reason);
        reportFailure(reason);
        return;
      }
    }
    log().info(std::string("Using high resource video: ") + text(shouldUseHDRes_));

    platform::ScreenCaptureConfiguration configuration;
    configuration.showsCursor = false;
    configuration.maxFramesPerSecond = kFramesPerSecond;
    configuration.queueDepth = kQueueDepth;
    if (auto frame = window_->frame()) {
      auto output = selectOutputResolution(shouldUseHDRes_, static_cast<float>(frame->width),
                                           static_cast<float>(frame->height));
      configuration.width = output.width;
      configuration.height = output.height;
      log().debug("Resolution: source=" + formatDouble(static_cast<float>(frame->width)) + "x" +
                  formatDouble(static_cast<float>(frame->height)) + " output=" + size(output.width, output.height) +
                  " hd=" + text(shouldUseHDRes_));
    } else {
      configuration.width = shouldUseHDRes_ ? 1920 : 1280;
      configuration.height = shouldUseHDRes_ ? 1080 : 720;
      log().debug("Resolution: source=nil (using fallback) output=" + size(configuration.width, configuration.height) +
                  " hd=" + text(shouldUseHDRes_));
    }

    const std::uint64_t generation = ++videoGeneration_;
    std::weak_ptr<Actor> weak = weak_from_this();
    auto created = environment_.screen->createStream(
        filter, configuration,
        [weak, generation](const platform::CapturedFrame& frame) {
          auto self = weak.lock();
          if (!self) return;
          self->handoff_.post([weak, generation, frame] {
            if (auto actor = weak.lock()) actor->handleVideoFrame(generation, frame);
          });
        },
        [weak, generation](const std::optional<base::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          self->queue_->async([weak, generation, error] {
            if (auto actor = weak.lock()) actor->handleStreamStopped(generation, error);
          });
        });
    if (!created) return videoFailed(created.error().message);
    stream_ = std::move(*created);
    // The desktop may ask the user first: the queue goes on serving
    // meanwhile, and the capture continues once the answer came.
    startOnQueue(*stream_, queue_, [weak, generation](const base::Status& started) {
      if (auto actor = weak.lock()) actor->videoStarted(generation, started);
    });
  }

  void videoStarted(std::uint64_t generation, const base::Status& started) {
    if (generation != videoGeneration_) {
      log().info("Ignoring the start of a stale video stream instance.");
      return;
    }
    if (!started && started.error().code == platform::kScreenCaptureRefused) {
      // The user said no: not asked again by the watchdog.
      const std::string reason = "Failed to start video capture: " + started.error().message;
      log().error(reason);
      ++videoGeneration_;
      if (auto stream = std::exchange(stream_, nullptr)) (void)stream->stop();
      reportFailure(reason);
      return;
    }
    if (!started) return videoFailed(started.error().message);
    log().info("Started video capture on " + titleOf(*window_) + " ...");
    startFirstFrameWatchdog(generation);
  }

  void videoFailed(const std::string& error) { cannotCapture("Failed to start video capture: " + error); }

  // No stream runs: the failure is logged and reported, and the watchdog
  // restarts the capture within its budget.
  void cannotCapture(const std::string& reason) {
    log().error(reason);
    const std::uint64_t generation = ++videoGeneration_;
    if (auto stream = std::exchange(stream_, nullptr)) (void)stream->stop();
    reportFailure(reason);
    startFirstFrameWatchdog(generation);
  }

  void reportFailure(const std::string& reason) {
    if (reports_.failed) reports_.failed(reason);
  }

  // A new watchdog for this start; the previous one is cancelled.
  void startFirstFrameWatchdog(std::uint64_t generation) {
    watchdog_ = queue_->asyncAfter(kFirstFrameTimeout, [weak = weak_from_this(), generation] {
      auto self = weak.lock();
      if (!self || generation != self->videoGeneration_) return;
      if (self->recording_ && !self->receivedLastVideoFrame_) {
        const std::string reason = "No video frames received in the first 5 seconds -- Restarting capture.";
        self->log().error(reason);
        self->reportFailure(reason);
        self->restartVideoCapture();
      }
    });
  }

  void restartVideoCapture() {
    if (videoRestarts_.remaining() < 1) {
      log().error("Video stream stopped -- Not attempting to restart capture.");
      return;
    }
    log().error("Video stream stopped -- Attempting to restart capture. " + std::to_string(videoRestarts_.remaining()) +
                " attempts left.");
    // A silent stream still runs: stop it before it is replaced.
    stopVideoStream("Failed to stop video stream: ");
    videoRestarts_.spend(environment_, logger_);
    videoRestart_ = queue_->asyncAfter(kRestartDelay, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      if (self->recording_) {
        self->start();
      } else {
        self->log().info("Not restarting since recording flag is false.");
      }
    });
  }

  void handleStreamStopped(std::uint64_t generation, const std::optional<base::Error>& error) {
    if (isStopping_) {
      log().info("Video stream stopped after explicit stop; not restarting.");
      return;
    }
    if (generation != videoGeneration_) {
      log().info("Ignoring stop callback from stale video stream instance.");
      return;
    }
    const std::string reason = error ? "Video stream stopped with error: " + error->message
                                     : std::string("Video stream stopped without an error");
    log().error(reason);
    reportFailure(reason);
    restartVideoCapture();
  }

  void handleVideoFrame(std::uint64_t generation, const platform::CapturedFrame& frame) {
    // Frames of a stream that is no longer current are dropped.
    if (generation != videoGeneration_) return;
    receivedLastVideoFrame_ = true;
    const int status = static_cast<int>(frame.status);
    if (auto summary = frameStatus_.count(status, environment_.clock->monotonicNow())) log().info(*summary);
    if (frame.status != platform::CapturedFrameStatus::complete || !frame.image) return;

    const platform::ScreenRect windowFrame = window_->frame().value_or(platform::ScreenRect{});
    const bool frameKnown = windowFrame.width != 0 || windowFrame.height != 0 || windowFrame.x != 0 ||
                            windowFrame.y != 0;
    if (frameKnown && (frame.contentRect != lastContentRect_ || windowFrame != lastWindowFrame_)) {
      lastContentRect_ = frame.contentRect;
      lastWindowFrame_ = windowFrame;
      auto placement = mixedContentPlacement(frame.contentRect, frame.scaleFactor, windowFrame, frame.image->width(),
                                             frame.image->height());
      if (auto delegate = delegate_.lock()) delegate->updateMixedContentPlacement(placement);
    }
    if (auto changed = sourceResolution_.change(frame.image->width(), frame.image->height())) log().info(*changed);
    if (auto delegate = delegate_.lock()) {
      delegate->handleMixedVideoBuffer(frame.image, frame.timestampNs, frame.durationNs);
    }
    if (!std::exchange(deliveredSinceStart_, true) && reports_.delivering) reports_.delivering();
  }

  // --- Audio.

  base::Status startAppAudioStream() {
    if (audioStream_) return {};
    std::weak_ptr<Actor> weak = weak_from_this();
    auto stream = LoopbackAudioStream::create(
        environment_, logger_, "MeetingAppMediaCapturer.audioSampleBufferQueue",
        [weak](LoopbackAudioBuffer buffer) {
          auto self = weak.lock();
          if (!self) return;
          const bool accepted = self->handoff_.post([weak, buffer = std::move(buffer)]() mutable {
            if (auto actor = weak.lock()) actor->handleAppAudioBuffer(std::move(buffer));
          });
          if (!accepted) self->audioDrops_.dropped();
        },
        [weak](const std::shared_ptr<LoopbackAudioStream>& stopped, const std::optional<base::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          self->queue_->async([weak, stopped, error] {
            if (auto actor = weak.lock()) actor->handleAppAudioStreamStopped(stopped, error);
          });
        });
    audioStream_ = stream;
    if (auto started = stream->startAudioStream(); !started) {
      audioStream_.reset();
      return started;
    }
    return {};
  }

  void handleAppAudioBuffer(LoopbackAudioBuffer buffer) {
    const std::string source = "window=" + titleOf(*window_) + " uuid=" + instanceId_;
    if (buffer.timestampNs < 0) {
      metrics()->recordInvalidTimestamp(buffer.timestampNs, buffer.receivedAtNanoseconds, buffer.isZeroFilled, source);
    } else {
      metrics()->record(buffer.bufferByteLength, buffer.frameLength, static_cast<std::uint64_t>(buffer.timestampNs),
                        buffer.receivedAtNanoseconds, buffer.isZeroFilled, source);
    }
    if (auto delegate = delegate_.lock()) {
      delegate->handleSpeakerAudioBuffer(std::move(buffer.bufferLease), buffer.timestampNs, buffer.durationNs);
    } else {
      buffer.bufferLease->release();
    }
  }

  void handleAppAudioStreamStopped(const std::shared_ptr<LoopbackAudioStream>& stream,
                                   const std::optional<base::Error>& error) {
    if (!recording_) {
      log().info("Loopback audio stream stopped after recording was disabled; not restarting.");
      return;
    }
    if (!audioStream_ || audioStream_ != stream) {
      log().info("Ignoring stop callback from stale loopback audio stream instance.");
      return;
    }
    log().error(error ? "Loopback audio stream stopped with error: " + error->message
                      : std::string("Loopback audio stream stopped without an error"));
    if (audioRestarts_.remaining() < 1) {
      log().error("Loopback audio stream stopped -- Not attempting to restart capture.");
      return;
    }
    log().error("Loopback audio stream stopped -- Attempting to restart capture. " +
                std::to_string(audioRestarts_.remaining()) + " attempts left.");
    metrics()->stop(true);
    audioStream_.reset();
    audioRestarts_.spend(environment_, logger_);
    audioRestart_ = queue_->asyncAfter(kRestartDelay, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      if (!self->recording_) {
        self->log().info("Not restarting loopback audio stream since recording flag is false.");
        return;
      }
      if (auto started = self->startAppAudioStream(); !started) {
        self->log().error("Failed to restart loopback audio stream: " + started.error().message);
      }
    });
  }

  const CaptureEnvironment environment_;
  // The recording's, until end().
  std::shared_ptr<platform::ScreenCaptureGrants> grants_;
  const PlenumLogger logger_;
  const std::shared_ptr<base::Executor> queue_;
  BoundedHandoff handoff_;
  const std::string instanceId_;
  BufferDropLog audioDrops_;

  // The queue's.
  CaptureWindowPtr window_;
  std::weak_ptr<MeetingAppMediaCapturerDelegate> delegate_;
  const bool shouldUseHDRes_;
  // X11 window capture takes a window with everything drawn in it; there
  // are no separate child windows to add, so this changes nothing here.
  const bool includeChildWindows_;
  bool receivedLastVideoFrame_ = false;
  // A complete frame of this start reached the delegate.
  bool deliveredSinceStart_ = false;
  VideoReports reports_;
  FrameStatusSummary frameStatus_;
  bool recording_ = false;
  SourceResolution sourceResolution_;
  platform::ScreenRect lastContentRect_;
  platform::ScreenRect lastWindowFrame_;
  RestartBudget videoRestarts_;
  RestartBudget audioRestarts_;
  bool isStopping_ = false;
  std::unique_ptr<platform::ScreenCaptureStream> stream_;
  std::uint64_t videoGeneration_ = 0;
  std::shared_ptr<LoopbackAudioStream> audioStream_;
  std::shared_ptr<BufferMetricsService> metrics_;
  base::ScopedTask watchdog_;
  base::ScopedTask videoRestart_;
  base::ScopedTask audioRestart_;
};

MeetingAppMediaCapturer::MeetingAppMediaCapturer(const CaptureEnvironment& environment, CaptureWindowPtr window,
                                                 std::weak_ptr<MeetingAppMediaCapturerDelegate> delegate,
                                                 const std::string& windowId, bool shouldUseHDRes,
                                                 bool includeChildWindows)
    : actor_(std::make_shared<Actor>(environment, std::move(window), std::move(delegate), windowId, shouldUseHDRes,
                                     includeChildWindows)) {}

MeetingAppMediaCapturer::~MeetingAppMediaCapturer() = default;

void MeetingAppMediaCapturer::setVideoReports(VideoReports reports) {
  actor_->queue().async([actor = actor_, reports = std::move(reports)]() mutable {
    actor->setVideoReports(std::move(reports));
  });
}

void MeetingAppMediaCapturer::start() {
  actor_->queue().async([actor = actor_] { actor->start(); });
}

void MeetingAppMediaCapturer::updateWindow(CaptureWindowPtr window) {
  actor_->queue().async([actor = actor_, window = std::move(window)]() mutable { actor->updateWindow(std::move(window)); });
}

void MeetingAppMediaCapturer::end() {
  runOnQueue(actor_->queue(), [actor = actor_] { actor->end(); });
}

bool MeetingAppMediaCapturer::isWindowShareable(const CaptureWindow& window, platform::ScreenCapture& screenCapture) {
  auto id = window.windowId();
  return !id || screenCapture.isWindowShareable(*id);
}

}  // namespace plenum
