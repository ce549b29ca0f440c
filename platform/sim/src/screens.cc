#include "platform/sim/screens.h"

#include <algorithm>
#include <utility>

#include "platform/sim/desktop.h"

namespace platform::sim {

// One stream the product created; the recursive mutex is held around each
// handler call (see AudioDevices).
struct Screens::Stream {
  StreamRecord record;
  CapturedFrameHandler onFrame;
  ScreenStreamStopHandler onStop;
  // The waiting startAsync()'s handler.
  ScreenCaptureStream::StartHandler pendingStart;
  std::recursive_mutex mutex;

  bool running() const { return record.started && !record.stopped; }
};

namespace {

class SimScreenStream final : public ScreenCaptureStream {
 public:
  SimScreenStream(Desktop& desktop, std::shared_ptr<Screens::Stream> stream, bool asksBeforeStart)
      : desktop_(desktop), stream_(std::move(stream)), asksBeforeStart_(asksBeforeStart) {}
  ~SimScreenStream() override { withdraw(); }

  void startAsync(StartHandler done) override {
    if (!asksBeforeStart_) return done(start());
    {
      std::lock_guard lock(stream_->mutex);
      if (!stream_->record.started && !stream_->record.stopped && !stream_->pendingStart) {
        stream_->record.awaitingAnswer = true;
        stream_->pendingStart = std::move(done);
        return;
      }
    }
    done(base::failure("screenCapture.state", "The stream was already started"));
  }

  base::Status start() override {
    if (auto error = desktop_.failure("screenCapture.start")) return base::failure(std::move(*error));
    std::lock_guard lock(stream_->mutex);
    if (stream_->record.started) return base::failure("screenCapture.state", "The stream was already started");
    stream_->record.started = true;
    return {};
  }

  base::Status stop() override {
    withdraw();
    if (auto error = desktop_.failure("screenCapture.stop")) return base::failure(std::move(*error));
    return {};
  }

  base::Status update(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration) override {
    if (auto error = desktop_.failure("screenCapture.update")) return base::failure(std::move(*error));
    std::lock_guard lock(stream_->mutex);
    stream_->record.updates.emplace_back(filter, configuration);
    stream_->record.filter = filter;
    stream_->record.configuration = configuration;
    return {};
  }

 private:
  // Stopped: a start still waiting for the user fails.
  void withdraw() {
    StartHandler waiting;
    {
      std::lock_guard lock(stream_->mutex);
      stream_->record.stopped = true;
      stream_->record.awaitingAnswer = false;
      waiting = std::exchange(stream_->pendingStart, nullptr);
    }
    if (waiting) waiting(base::failure("screenCapture.stopped", "The stream was stopped before it started"));
  }

  Desktop& desktop_;
  std::shared_ptr<Screens::Stream> stream_;
  const bool asksBeforeStart_;
};

}  // namespace

Screens::~Screens() = default;

void Screens::setContent(ShareableContent content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

void Screens::addWindow(ShareableWindow window) {
  std::lock_guard lock(mutex_);
  auto& windows = content_.windows;
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == window.id; });
  if (it == windows.end()) {
    windows.push_back(std::move(window));
  } else {
    *it = std::move(window);
  }
}

void Screens::removeWindow(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(content_.windows, [&](const auto& w) { return w.id == id; });
}

void Screens::setNotShareable(std::uint32_t windowId, bool notShareable) {
  std::lock_guard lock(mutex_);
  if (notShareable) {
    notShareable_.insert(windowId);
  } else {
    notShareable_.erase(windowId);
  }
}

void Screens::setDisplayOriginColour(std::uint32_t displayId, ScreenColour colour) {
  std::lock_guard lock(mutex_);
  originColours_[displayId] = colour;
}

base::Result<std::optional<std::uint32_t>> Screens::windowAt(AXPoint point) const {
  if (auto error = desktop_.failure("windows.at")) return base::failure(std::move(*error));
  std::lock_guard lock(mutex_);
  for (const auto& window : content_.windows) {
    const auto& f = window.frame;
    if (window.onScreen && point.x >= f.x && point.x < f.x + f.width && point.y >= f.y && point.y < f.y + f.height) {
      return std::optional(window.id);
    }
  }
  return std::optional<std::uint32_t>();
}

base::Result<ScreenColour> Screens::displayOriginColour(std::uint32_t displayId) {
  if (auto error = desktop_.failure("screenCapture.pixel")) return base::failure(std::move(*error));
  std::lock_guard lock(mutex_);
  const bool known = std::any_of(content_.displays.begin(), content_.displays.end(),
                                 [&](const ShareableDisplay& d) { return d.id == displayId; });
  if (!known) return base::failure("screenCapture.display", "No display " + std::to_string(displayId));
  auto it = originColours_.find(displayId);
  return it == originColours_.end() ? ScreenColour{} : it->second;
}

std::vector<Screens::StreamRecord> Screens::streams() const {
  std::vector<std::shared_ptr<Stream>> all;
  {
    std::lock_guard lock(mutex_);
    all = streams_;
  }
  std::vector<StreamRecord> records;
  for (const auto& stream : all) {
    std::lock_guard lock(stream->mutex);
    records.push_back(stream->record);
  }
  return records;
}

int Screens::runningStreams() const {
  int count = 0;
  for (const auto& record : streams()) count += record.started && !record.stopped ? 1 : 0;
  return count;
}

std::shared_ptr<Screens::Stream> Screens::streamAt(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < streams_.size() ? streams_[index] : nullptr;
}

bool Screens::deliver(std::size_t index, const CapturedFrame& frame) {
  auto stream = streamAt(index);
  if (!stream) return false;
  std::lock_guard lock(stream->mutex);
  if (!stream->running()) return false;
  if (stream->onFrame) stream->onFrame(frame);
  return true;
}

bool Screens::deliverFrame(std::size_t index, std::int64_t timestampNs, std::int64_t durationNs) {
  auto stream = streamAt(index);
  if (!stream) return false;
  ScreenCaptureConfiguration configuration;
  {
    std::lock_guard lock(stream->mutex);
    configuration = stream->record.configuration;
  }
  CapturedFrame frame;
  frame.image = std::make_shared<PixelBuffer>(configuration.width, configuration.height);
  frame.timestampNs = timestampNs;
  frame.durationNs = durationNs;
  frame.contentRect = ScreenRect{0, 0, static_cast<double>(configuration.width),
                                 static_cast<double>(configuration.height)};
  return deliver(index, frame);
}

bool Screens::answerStart(std::size_t index, bool allowed) {
  auto stream = streamAt(index);
  if (!stream) return false;
  ScreenCaptureStream::StartHandler done;
  {
    std::lock_guard lock(stream->mutex);
    done = std::exchange(stream->pendingStart, nullptr);
    if (!done) return false;
    stream->record.awaitingAnswer = false;
    stream->record.started = allowed;
  }
  if (allowed) {
    done({});
  } else {
    done(base::failure(kScreenCaptureRefused, "The user did not allow the screen to be shared"));
  }
  return true;
}

bool Screens::stopByDesktop(std::size_t index, std::optional<base::Error> error) {
  auto stream = streamAt(index);
  if (!stream) return false;
  std::lock_guard lock(stream->mutex);
  if (!stream->running()) return false;
  stream->record.stopped = true;
  stream->record.stoppedByDesktop = true;
  if (stream->onStop) stream->onStop(error);
  return true;
}

base::Result<ShareableContent> Screens::shareableContent() {
  if (auto error = desktop_.failure("screenCapture.content")) return base::failure(std::move(*error));
  std::lock_guard lock(mutex_);
  return content_;
}

bool Screens::isWindowShareable(std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  return notShareable_.count(windowId) == 0;
}

base::Result<std::unique_ptr<ScreenCaptureStream>> Screens::createStream(
    const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration, CapturedFrameHandler onFrame,
    ScreenStreamStopHandler onStop) {
  if (auto error = desktop_.failure("screenCapture.create")) return base::failure(std::move(*error));
  auto stream = std::make_shared<Stream>();
  stream->record.filter = filter;
  stream->record.configuration = configuration;
  stream->onFrame = std::move(onFrame);
  stream->onStop = std::move(onStop);
  {
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
  }
  return std::unique_ptr<ScreenCaptureStream>(std::make_unique<SimScreenStream>(desktop_, std::move(stream), asksBeforeStart_));
}

}  // namespace platform::sim
