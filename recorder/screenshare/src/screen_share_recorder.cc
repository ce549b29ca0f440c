#include "plenum/screenshare/screen_share_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plenum/capture/bounded_handoff.h"
#include "plenum/capture/capture_restarts.h"
#include "plenum/capture/stream_start.h"
#include "plenum/readers/capture_resolution.h"
#include "plenum/utils/format.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;
using platform::ScreenRect;

constexpr std::int64_t kRestartDelayMicroseconds = 2'000'000;
constexpr auto kSyntheticInterval = 100ms;
constexpr std::int64_t kSyntheticDurationNs = 100'000'000;
constexpr std::size_t kMaxPendingFrames = 64;

const char* text(bool value) { return value ? "true" : "false"; }

std::string rectText(const ScreenRect& rect) { return formatCGRect(Rect{rect.x, rect.y, rect.width, rect.height}); }

std::string frameText(const ScreenRect& rect) {
  return "(" + formatDouble(rect.x) + ", " + formatDouble(rect.y) + ", " + formatDouble(rect.width) + ", " +
         formatDouble(rect.height) + ")";
}

// A source size as the resolution line prints it: truncated toward zero.
std::string sizeText(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9e15) return formatDouble(value);
  return std::to_string(static_cast<long long>(value));
}

bool sameWindowIds(const CaptureWindow& a, const CaptureWindow& b) { return a.windowId() == b.windowId(); }

}  // namespace

bool operator==(const ScreenShareFrame& a, const ScreenShareFrame& b) {
  using F = ScreenShareFrame;
  if (auto* x = std::get_if<F::Window>(&a.target)) {
    if (auto* y = std::get_if<F::Window>(&b.target)) return sameWindowIds(*x->window, *y->window);
    if (auto* y = std::get_if<F::WindowId>(&b.target)) return x->window->windowId() == y->id;
    return false;
  }
  if (auto* x = std::get_if<F::WindowId>(&a.target)) {
    if (auto* y = std::get_if<F::WindowId>(&b.target)) return x->id == y->id;
    if (auto* y = std::get_if<F::Window>(&b.target)) return y->window->windowId() == x->id;
    return false;
  }
  if (auto* x = std::get_if<F::CroppedWindow>(&a.target)) {
    auto* y = std::get_if<F::CroppedWindow>(&b.target);
    return y && sameWindowIds(*x->window, *y->window) && x->rect == y->rect;
  }
  if (auto* x = std::get_if<F::Frame>(&a.target)) {
    auto* y = std::get_if<F::Frame>(&b.target);
    if (!y || x->rect != y->rect || x->excludedWindows.size() != y->excludedWindows.size()) return false;
    for (std::size_t i = 0; i < x->excludedWindows.size(); ++i) {
      if (!x->excludedWindows[i]->isSameElement(*y->excludedWindows[i])) return false;
    }
    return true;
  }
  auto* x = std::get_if<F::Screen>(&a.target);
  auto* y = std::get_if<F::Screen>(&b.target);
  return x && y && x->displayId == y->displayId;
}

class ScreenShareRecorder::State : public std::enable_shared_from_this<State> {
 public:
  State(const CaptureEnvironment& environment, std::weak_ptr<ScreenShareDelegate> delegate,
        std::weak_ptr<ScreenShareNotices> kestrel, const std::string& windowId, bool shouldUseHDRes)
      : environment_(environment),
        logger_(environment.logger("ScreenShareRecorder", windowId)),
        queue_(environment.queue("ScreenShareRecorder.videoSampleBufferQueue")),
        handoff_(queue_, kMaxPendingFrames),
        kestrel_(std::move(kestrel)),
        delegate_(std::move(delegate)),
        outputWidth_(shouldUseHDRes ? 1920 : 1280),
        outputHeight_(shouldUseHDRes ? 1080 : 720) {}

  ~State() { logger_.debug("Deinitializing ScreenShareRecorder"); }

  base::Executor& queue() { return *queue_; }

  void start(ScreenShareFrame frame) {
    if (capturing_ && frame_ && *frame_ == frame) return;
    if (auto kestrel = kestrel_.lock()) kestrel->onParticipantScreenOn(0);
    frame_ = std::move(frame);
    sourceResolution_.reset();
    ++lifecycle_;
    beginCapture();
    capturing_ = true;
  }

  void end(bool emitScreenOff) {
    // A pending restart belongs to the capture that ends here.
    ++lifecycle_;
    restart_.cancel();
    if (synthetic_.active() || syntheticRunning_) {
      synthetic_.cancel();
      syntheticRunning_ = false;
      if (emitScreenOff) notifyScreenOff();
      logger_.info("Stopping synthetic screen share frame pump");
      capturing_ = false;
      return;
    }
    if (!stream_) return;
    if (emitScreenOff) notifyScreenOff();
    if (frame_) logger_.info(captureLine(*frame_, false));
    auto stream = std::exchange(stream_, nullptr);
    ++streamGeneration_;
    capturing_ = false;
    (void)stream->stop();
  }

 private:
  void notifyScreenOff() {
    if (auto kestrel = kestrel_.lock()) kestrel->onParticipantScreenOff(0);
  }

  // "Starting screen capture on <target> ..." or "Stopping ...": a cropped
  // window shows its rectangle when starting only.
  static std::string captureLine(const ScreenShareFrame& frame, bool starting) {
    using F = ScreenShareFrame;
    const std::string target = std::visit(
        [starting](const auto& target) -> std::string {
          using T = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<T, F::Window>) {
            return titleOf(*target.window);
          } else if constexpr (std::is_same_v<T, F::WindowId>) {
            return "windowId=" + std::to_string(target.id);
          } else if constexpr (std::is_same_v<T, F::CroppedWindow>) {
            return titleOf(*target.window) + (starting ? " cropped to " + rectText(target.rect) : " (cropped)");
          } else if constexpr (std::is_same_v<T, F::Frame>) {
            return "frame " + rectText(target.rect);
          } else {
            return "screen";
          }
        },
        frame.target);
    return std::string(starting ? "Starting" : "Stopping") + " screen capture on " + target + " ...";
  }

  void beginCapture() {
    if (!frame_) return;
    if (testModeNow()) {
      startSyntheticFramePump();
      return;
    }
    setUp(*frame_);
  }

  // What the set-up resolved: the filter, the source rectangle and the size
  // the output size is chosen from.
  struct Resolved {
    platform::ScreenCaptureFilter filter;
    std::optional<ScreenRect> sourceRect;
    std::optional<std::pair<double, double>> sourceSize;
  };

  void setUp(const ScreenShareFrame& frame) {
    using F = ScreenShareFrame;
    logger_.info(captureLine(frame, true));
    const CaptureWindow* element = nullptr;
    if (auto* window = std::get_if<F::Window>(&frame.target)) element = window->window.get();
    if (auto* cropped = std::get_if<F::CroppedWindow>(&frame.target)) element = cropped->window.get();
    const std::optional<std::uint32_t> windowId = element ? element->windowId() : std::nullopt;
    if (element && !windowId && !environment_.screen->capturesDescribedWindows()) {
      logger_.error("Could not get window id for window " + titleOf(*element));
      return;
    }
    auto content = environment_.screen->shareableContent();
    if (!content) return failed(content.error().message);
    auto resolved = resolve(frame, *content, windowId, element);
    if (!resolved) return;

    platform::ScreenCaptureConfiguration configuration;
    configuration.maxFramesPerSecond = 20;
    configuration.queueDepth = 8;
    configuration.sourceRect = resolved->sourceRect;
    const bool hd = outputWidth_ == 1920;
    if (resolved->sourceSize) {
      auto output = selectOutputResolution(hd, resolved->sourceSize->first, resolved->sourceSize->second);
      configuration.width = output.width;
      configuration.height = output.height;
      logger_.debug("Resolution: source=" + sizeText(resolved->sourceSize->first) + "x" +
                    sizeText(resolved->sourceSize->second) + " output=" +
                    std::to_string(output.width) + "x" + std::to_string(output.height) + " hd=" + text(hd));
    } else {
      configuration.width = outputWidth_;
      configuration.height = outputHeight_;
      logger_.debug("Resolution: source=nil (using fallback) output=" + std::to_string(outputWidth_) + "x" +
                    std::to_string(outputHeight_) + " hd=" + text(hd));
    }

    if (stream_) {
      if (auto updated = stream_->update(resolved->filter, configuration); !updated) {
        return failed(updated.error().message);
      }
      return;
    }
    const std::uint64_t generation = ++streamGeneration_;
    std::weak_ptr<State> weak = weak_from_this();
    auto created = environment_.screen->createStream(
        resolved->filter, configuration,
        [weak, generation](const platform::CapturedFrame& captured) {
          auto self = weak.lock();
          if (!self) return;
          self->handoff_.post([weak, generation, captured] {
            if (auto state = weak.lock()) state->handleVideoFrame(generation, captured);
          });
        },
        [weak, generation](const std::optional<base::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          self->queue_->async([weak, generation, error] {
            if (auto state = weak.lock()) state->streamStopped(generation, error);
          });
        });
    if (!created) return failed(created.error().message);
    stream_ = std::move(*created);
    // The desktop may ask the user first: the queue goes on serving
    // meanwhile.
    startOnQueue(*stream_, queue_, [weak, generation](const base::Status& started) {
      if (auto state = weak.lock()) state->streamStarted(generation, started);
    });
  }

  void streamStarted(std::uint64_t generation, const base::Status& started) {
    if (generation != streamGeneration_ || started) return;
    // A stream that never started is dropped, so that a retry creates a
    // new one instead of moving a dead one.
    ++streamGeneration_;
    if (auto stream = std::exchange(stream_, nullptr)) (void)stream->stop();
    failed(started.error().message);
  }

  std::optional<Resolved> resolve(const ScreenShareFrame& frame, const platform::ShareableContent& content,
                                  std::optional<std::uint32_t> windowId, const CaptureWindow* element) {
    using F = ScreenShareFrame;
    auto windowById = [&](std::uint32_t id) -> const platform::ShareableWindow* {
      auto it = std::find_if(content.windows.begin(), content.windows.end(), [&](const auto& w) { return w.id == id; });
      return it == content.windows.end() ? nullptr : &*it;
    };
    Resolved resolved;
    if (element) {
      auto elementFrame = element->frame();
      if (!windowId) {
        // A compositor's own client: the screen-cast service finds it.
        resolved.filter = {platform::ScreenCaptureFilter::Kind::window, 0, 0, {}};
        resolved.filter.describedWindow =
            platform::DescribedWindow{element->pid().value_or(0), titleOf(*element), elementFrame};
      } else if (!windowById(*windowId)) {
        logger_.error("Could not find shareable window " + titleOf(*element));
        return std::nullopt;
      } else {
        resolved.filter = {platform::ScreenCaptureFilter::Kind::window, *windowId, 0, {}};
      }
      if (auto* cropped = std::get_if<F::CroppedWindow>(&frame.target)) {
        if (elementFrame) {
          resolved.sourceRect = ScreenRect{cropped->rect.x - elementFrame->x, cropped->rect.y - elementFrame->y,
                                           cropped->rect.width, cropped->rect.height};
        }
        resolved.sourceSize = std::make_pair(cropped->rect.width, cropped->rect.height);
      } else if (elementFrame) {
        resolved.sourceSize = std::make_pair(static_cast<double>(static_cast<float>(elementFrame->width)),
                                             static_cast<double>(static_cast<float>(elementFrame->height)));
      }
      return resolved;
    }
    if (auto* byId = std::get_if<F::WindowId>(&frame.target)) {
      const auto* window = windowById(byId->id);
      if (!window) {
        logger_.error("Could not find shareable window for windowId=" + std::to_string(byId->id));
        return std::nullopt;
      }
      logger_.info("Resolved window id=" + std::to_string(byId->id) + " owner=" +
                   (window->ownerName.empty() ? "?" : window->ownerName) + " bundle=" +
                   (window->ownerApplicationId.empty() ? "?" : window->ownerApplicationId) + " title=\"" +
                   window->title + "\" frame=" + frameText(window->frame));
      resolved.filter = {platform::ScreenCaptureFilter::Kind::window, byId->id, 0, {}};
      resolved.sourceSize = std::make_pair(window->frame.width, window->frame.height);
      return resolved;
    }
    if (auto* region = std::get_if<F::Frame>(&frame.target)) {
      std::vector<std::uint32_t> excludedIds;
      for (const auto& window : region->excludedWindows) {
        if (auto id = window->windowId()) excludedIds.push_back(*id);
      }
      // The shareable ones, in the content's order.
      std::vector<std::uint32_t> excluded;
      for (const auto& window : content.windows) {
        if (std::find(excludedIds.begin(), excludedIds.end(), window.id) != excludedIds.end()) {
          excluded.push_back(window.id);
        }
      }
      auto display = std::find_if(content.displays.begin(), content.displays.end(), [&](const auto& d) {
        const double width = std::min(d.frame.x + d.frame.width, region->rect.x + region->rect.width) -
                             std::max(d.frame.x, region->rect.x);
        const double height = std::min(d.frame.y + d.frame.height, region->rect.y + region->rect.height) -
                              std::max(d.frame.y, region->rect.y);
        return width > 0 && height > 0;
      });
      if (display == content.displays.end()) {
        logger_.error("Could not find display for frame " + rectText(region->rect));
        return std::nullopt;
      }
      resolved.filter = {platform::ScreenCaptureFilter::Kind::display, 0, display->id, excluded};
      resolved.sourceRect = ScreenRect{region->rect.x - display->frame.x, region->rect.y - display->frame.y,
                                       region->rect.width, region->rect.height};
      resolved.sourceSize = std::make_pair(region->rect.width, region->rect.height);
      return resolved;
    }
    const auto& screen = std::get<F::Screen>(frame.target);
    auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                [&](const auto& d) { return d.id == screen.displayId; });
    if (display == content.displays.end()) {
      logger_.error("Could not find display for screen share display id " + std::to_string(screen.displayId));
      return std::nullopt;
    }
    resolved.filter = {platform::ScreenCaptureFilter::Kind::display, 0, display->id, {}};
    resolved.sourceSize = std::make_pair(display->frame.width, display->frame.height);
    return resolved;
  }

  void failed(const std::string& error) {
    logger_.error("Failed to start media capture: " + error);
    frame_.reset();
  }

  void handleVideoFrame(std::uint64_t generation, const platform::CapturedFrame& frame) {
    if (generation != streamGeneration_) return;
    if (auto summary = frameStatus_.count(static_cast<int>(frame.status), environment_.clock->monotonicNow())) {
      logger_.info(*summary);
    }
    if (frame.status != platform::CapturedFrameStatus::complete || !frame.image) return;
    if (auto changed = sourceResolution_.change(frame.image->width(), frame.image->height())) {
      logger_.info(*changed);
    }
    if (auto delegate = delegate_.lock()) delegate->handleScreenBuffer(frame.image, frame.timestampNs, frame.durationNs);
  }

  void streamStopped(std::uint64_t generation, const std::optional<base::Error>& error) {
    if (generation != streamGeneration_) return;
    capturing_ = false;
    if (restarts_.remaining() < 1) {
      logger_.error("Screen capture stream stopped -- Not attempting to restart capture.");
      return;
    }
    logger_.error(error ? "Screen capture stream stopped with error: " + error->message
                        : std::string("Screen capture stream stopped without an error"));
    logger_.errorJoined("Screen capture stream stopped -- Attempting to restart capture.", restarts_.remaining(),
                        "attempts left.");
    ++streamGeneration_;
    if (auto stream = std::exchange(stream_, nullptr)) (void)stream->stop();
    restarts_.spend(environment_, logger_);
    const auto delay = std::chrono::duration_cast<base::Duration>(
        std::chrono::microseconds(applyTestSpeedModifier(kRestartDelayMicroseconds)));
    restart_ = queue_->asyncAfter(delay, [weak = weak_from_this(), lifecycle = lifecycle_] {
      auto self = weak.lock();
      // After end() (or a new start) this restart no longer belongs to a
      // capture: a recording never starts again after its end.
      if (!self || self->lifecycle_ != lifecycle) return;
      self->beginCapture();
    });
  }

  void startSyntheticFramePump() {
    synthetic_.cancel();
    logger_.info("Starting synthetic screen share frame pump");
    syntheticRunning_ = true;
    scheduleSyntheticFrame(base::Duration::zero(), outputWidth_, outputHeight_);
  }

  void scheduleSyntheticFrame(base::Duration delay, int width, int height) {
    synthetic_ = queue_->asyncAfter(delay, [weak = weak_from_this(), width, height] {
      auto self = weak.lock();
      if (!self || !self->syntheticRunning_) return;
      if (self->capturing_) {
        // Zeroed pixels: nothing of an earlier frame shows through.
        auto frame = std::make_shared<platform::PixelBuffer>(width, height);
        if (auto delegate = self->delegate_.lock()) {
          delegate->handleScreenBuffer(frame, self->environment_.monotonicNanoseconds(), kSyntheticDurationNs);
        }
      }
      self->scheduleSyntheticFrame(kSyntheticInterval, width, height);
    });
  }

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const std::shared_ptr<base::Executor> queue_;
  BoundedHandoff handoff_;
  const std::weak_ptr<ScreenShareNotices> kestrel_;
  const std::weak_ptr<ScreenShareDelegate> delegate_;
  const int outputWidth_;
  const int outputHeight_;

  // The queue's.
  std::optional<ScreenShareFrame> frame_;
  std::unique_ptr<platform::ScreenCaptureStream> stream_;
  std::uint64_t streamGeneration_ = 0;
  std::uint64_t lifecycle_ = 0;
  bool capturing_ = false;
  RestartBudget restarts_;
  FrameStatusSummary frameStatus_;
  SourceResolution sourceResolution_;
  base::ScopedTask restart_;
  base::ScopedTask synthetic_;
  bool syntheticRunning_ = false;
};

std::shared_ptr<ScreenShareRecorder> ScreenShareRecorder::create(const CaptureEnvironment& environment,
                                                                 std::weak_ptr<ScreenShareDelegate> delegate,
                                                                 std::weak_ptr<ScreenShareNotices> kestrel,
                                                                 const std::string& windowId, bool shouldUseHDRes) {
  return std::shared_ptr<ScreenShareRecorder>(new ScreenShareRecorder(
      std::make_shared<State>(environment, std::move(delegate), std::move(kestrel), windowId, shouldUseHDRes)));
}

ScreenShareRecorder::~ScreenShareRecorder() = default;

void ScreenShareRecorder::start(ScreenShareFrame frame) {
  state_->queue().async([state = state_, frame = std::move(frame)]() mutable { state->start(std::move(frame)); });
}

void ScreenShareRecorder::end(bool emitScreenOff) {
  state_->queue().async([state = state_, emitScreenOff] { state->end(emitScreenOff); });
}

}  // namespace plenum
