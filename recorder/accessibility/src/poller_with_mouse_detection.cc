#include "plenum/accessibility/poller_with_mouse_detection.h"

#include <algorithm>

#include "base/serial_queue.h"
#include "platform/synthetic_pointer.h"
#include "plenum/logging/safe_timer.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

namespace {
base::Duration scaledSecond() { return applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(1))); }
}  // namespace

// Everything mutable is touched on `queue` only.
struct PollerWithMouseDetection::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<base::Executor> q, Dependencies d, base::Duration tick, base::Duration max)
      : queue(std::move(q)),
        deps(std::move(d)),
        timer(std::make_shared<SafeTimer>(*queue, *deps.clock, tick)),
        pollBackoffMin(scaledSecond()),
        mouseSampleWindow(scaledSecond()),
        pollBackoffMax(max),
        currentPollInterval(pollBackoffMin) {}

  const std::shared_ptr<base::Executor> queue;
  const Dependencies deps;
  const std::shared_ptr<SafeTimer> timer;
  const base::Duration pollBackoffMin;
  const base::Duration mouseSampleWindow;
  const base::Duration pollBackoffMax;

  bool shouldBackoff = true;
  base::Duration currentPollInterval;
  std::optional<base::MonotonicTime> nextPollEarliest;

  void reset() {
    currentPollInterval = pollBackoffMin;
    nextPollEarliest = deps.clock->monotonicNow();
  }

  bool recentlyActive(base::Duration window) const {
    if (deps.testMode) {
      auto idleMs = deps.testMouseIdleMs ? deps.testMouseIdleMs() : std::nullopt;
      if (!idleMs || *idleMs < 0) return false;
      return std::chrono::duration<double, std::milli>(window).count() > static_cast<double>(*idleMs);
    }
    auto idle = deps.pointer ? deps.pointer->timeSinceLastMovement() : std::nullopt;
    return idle && *idle >= base::Duration::zero() && *idle < window;
  }

  void tick(const std::function<void()>& poll) {
    if (!shouldBackoff) {
      poll();
      return;
    }
    const auto now = deps.clock->monotonicNow();
    base::Duration next;
    if (recentlyActive(mouseSampleWindow)) {
      poll();
      next = pollBackoffMin;
    } else {
      if (nextPollEarliest && now < *nextPollEarliest) return;
      poll();
      auto doubled = std::chrono::duration_cast<base::Duration>(currentPollInterval * kBackoffFactor);
      next = std::min(std::max(pollBackoffMin, doubled), pollBackoffMax);
    }
    currentPollInterval = next;
    nextPollEarliest = now + next;
  }
};

PollerWithMouseDetection::PollerWithMouseDetection(std::string bundleId, base::Duration tickInterval,
                                                   base::Duration pollBackoffMax, Dependencies dependencies) {
  auto queue = dependencies.queue;
  if (!queue) queue = std::make_shared<base::SerialQueue>(bundleId + "+recorder-loop");
  state_ = std::make_shared<State>(std::move(queue), std::move(dependencies), tickInterval, pollBackoffMax);
}

PollerWithMouseDetection::~PollerWithMouseDetection() { state_->timer->cancel(); }

void PollerWithMouseDetection::startPolling(std::function<void()> poll) {
  state_->queue->async([state = state_, poll = std::move(poll)] {
    std::weak_ptr<State> weak = state;
    state->timer->setEventHandler([weak, poll] {
      if (auto self = weak.lock()) self->tick(poll);
    });
  });
}

void PollerWithMouseDetection::restartPolling() {
  state_->queue->async([state = state_] {
    state->reset();
    state->timer->resume();
  });
}

void PollerWithMouseDetection::suspendPolling() {
  state_->queue->async([state = state_] { state->timer->suspend(); });
}

void PollerWithMouseDetection::stopPolling() {
  state_->queue->async([state = state_] { state->timer->cancel(); });
}

void PollerWithMouseDetection::disableBackoff() {
  state_->queue->async([state = state_] { state->shouldBackoff = false; });
}

void PollerWithMouseDetection::enableBackoff() {
  state_->queue->async([state = state_] {
    state->shouldBackoff = true;
    state->reset();
  });
}

void PollerWithMouseDetection::resetBackoff() {
  state_->queue->async([state = state_] { state->reset(); });
}

bool PollerWithMouseDetection::isUserRecentlyActive(base::Duration window) const {
  return state_->recentlyActive(window);
}

PollerWithMouseDetection::Backoff PollerWithMouseDetection::backoff() const {
  Backoff result;
  state_->queue->sync([&] { result = {state_->shouldBackoff, state_->currentPollInterval, state_->nextPollEarliest}; });
  return result;
}

}  // namespace plenum
