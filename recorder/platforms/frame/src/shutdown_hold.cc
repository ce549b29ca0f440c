#include "plenum/frame/shutdown_hold.h"

#include "plenum/utils/test_hooks.h"

namespace plenum {

std::shared_ptr<ShutdownHold> ShutdownHold::create(Options options) {
  return std::shared_ptr<ShutdownHold>(new ShutdownHold(std::move(options)));
}

base::Duration ShutdownHold::standardTimeout() {
  if (isTestMode()) return std::chrono::seconds(1);
  return applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(300)));
}

ShutdownHold::ShutdownHold(Options options) : options_(std::move(options)), queue_(options_.queue) {}

ShutdownHold::~ShutdownHold() { shutdown(); }

void ShutdownHold::hold(RecordingToken token, Held held) {
  queue_.call([&] {
    const std::string id = held.meetingId;
    options_.logger.info("LIFECYCLE: STOP RECORDING | Holding " + options_.recorderWord + " " + id + " " +
                         options_.holdingWords);
    if (closed_) {
      held_[token] = Entry{std::move(held), {}};
      release(token, "timeout");
      return;
    }
    std::weak_ptr<ShutdownHold> weak = weak_from_this();
    auto timer = options_.queue->asyncAfter(options_.timeout, [weak, token] {
      if (auto self = weak.lock()) self->release(token, "timeout");
    });
    auto& entry = held_[token];
    entry.timer.cancel();
    entry = Entry{std::move(held), std::move(timer)};
  });
}

void ShutdownHold::releaseAsync(RecordingToken token, std::string reason) {
  std::weak_ptr<ShutdownHold> weak = weak_from_this();
  queue_.post([weak, token, reason = std::move(reason)] {
    if (auto self = weak.lock()) self->release(token, reason);
  });
}

void ShutdownHold::release(RecordingToken token, const std::string& reason) {
  auto it = held_.find(token);
  if (it == held_.end()) return;
  Entry entry = std::move(it->second);
  held_.erase(it);
  entry.timer.cancel();
  const std::string& id = entry.held.meetingId;
  options_.logger.info("LIFECYCLE: STOP RECORDING | Releasing held " + options_.recorderWord + " " + id + " after " +
                         reason);
  if (reason == "timeout" && entry.held.latch && !entry.held.latch->sent()) {
    options_.logger.info("LIFECYCLE: STOP RECORDING | Emitting recording-ended for " + id +
                         " due to shutdown hold timeout");
    entry.held.latch->send();
  }
}

void ShutdownHold::shutdown() {
  queue_.call([this] {
    closed_ = true;
    while (!held_.empty()) release(held_.begin()->first, "timeout");
  });
}

std::size_t ShutdownHold::heldCount() const {
  return queue_.call([this] { return held_.size(); });
}

}  // namespace plenum
