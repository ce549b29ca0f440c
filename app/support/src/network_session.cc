#include "quill/support/network_session.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace quill {

namespace {

base::HttpError cancelledError() { return base::HttpError{base::HttpErrorKind::cancelled, 0, "cancelled"}; }

base::HttpError timedOutError() {
  return base::HttpError{base::HttpErrorKind::timedOut, 0, "no answer within the session's resource time-out"};
}

}  // namespace

// One request of the session. Its phase is its one state: every path (the
// transfer's end, a change of the network, a cancel, the time-out, the
// session's end) moves it under `mutex`, so that it completes exactly once.
// Where both are taken, the session's mutex comes first.
struct NetworkSession::Task::Call {
  enum class Phase {
    underway,  // being sent, or about to be sent again
    waiting,   // in the session's waiting list, for a change of the network
    done,      // the completion was handed over
  };

  base::HttpRequest request;
  base::Executor* executor = nullptr;
  base::HttpCompletion completion;
  std::weak_ptr<NetworkSession::Core> core;

  std::mutex mutex;
  Phase phase = Phase::underway;
  // Set by a cancel or the time-out: the completion then reports it,
  // whatever the transfer's end brings.
  std::optional<base::HttpError> stopped;
  base::HttpTask transfer;
  base::TaskHandle deadline;

  // Hands the result over, once, on the caller's executor.
  void finish(base::HttpResult result) {
    base::HttpCompletion handler;
    {
      std::lock_guard lock(mutex);
      if (phase == Phase::done) return;
      phase = Phase::done;
      if (stopped) result = base::failure(*stopped);
      handler = std::move(completion);
      deadline.cancel();
    }
    executor->async([handler = std::move(handler), result = std::move(result)]() mutable {
      if (handler) handler(std::move(result));
    });
  }
};

using Call = NetworkSession::Task::Call;
using Phase = Call::Phase;

struct NetworkSession::Core : std::enable_shared_from_this<NetworkSession::Core> {
  base::HttpClient* http = nullptr;
  std::shared_ptr<platform::NetworkPaths> network;
  // Whether requests may wait: only while a watch of the network's changes
  // runs, as only a change sends them again. Set before the first request.
  bool waits = false;

  std::mutex mutex;
  bool closed = false;  // the session has gone
  // Counts the network's changes, so that a request that failed for lack of
  // a route while a change came goes out again at once.
  std::uint64_t changes = 0;
  std::vector<std::shared_ptr<Call>> waiting;

  // Sends an underway call (again); a call stopped meanwhile ends with its
  // stop, one whose session has gone as cancelled.
  void send(const std::shared_ptr<Call>& call) {
    {
      std::lock_guard lock(mutex);
      if (!closed) {
        std::lock_guard callLock(call->mutex);
        if (call->phase != Phase::underway) return;
        if (!call->stopped) {
          std::weak_ptr<Core> weak = weak_from_this();
          call->transfer = http->start(call->request, *call->executor,
                                       [weak, call, sentAfter = changes](base::HttpResult result) {
                                         transferEnded(weak, call, sentAfter, std::move(result));
                                       });
          return;
        }
      }
    }
    call->finish(base::failure(cancelledError()));
  }

  // Whether the failure is one of lacking a network, which the next change
  // of the network may mend. No route to the network at all is; a host
  // that is unreachable, or a name that does not resolve, is only while the
  // machine has no way out: else it is the server's (or the name's) fault.
  bool lacksNetwork(const base::HttpError& error) const {
    if (!waits) return false;
    if (error.kind == base::HttpErrorKind::notConnectedToInternet) return true;
    const bool hostUnreachable =
        error.kind == base::HttpErrorKind::cannotConnectToHost && error.osError == EHOSTUNREACH;
    if (!hostUnreachable && error.kind != base::HttpErrorKind::cannotFindHost) return false;
    return network->status() == platform::NetworkPathStatus::unsatisfied;
  }

  static void transferEnded(const std::weak_ptr<Core>& weak, const std::shared_ptr<Call>& call,
                            std::uint64_t sentAfter, base::HttpResult result) {
    bool stopped = false;
    {
      std::lock_guard lock(call->mutex);
      call->transfer = base::HttpTask();
      stopped = call->stopped.has_value();
    }
    auto core = weak.lock();
    if (stopped || !core || result.ok() || !core->lacksNetwork(result.error())) {
      return call->finish(std::move(result));
    }
    core->wait(call, sentAfter, std::move(result));
  }

  // Until the next change of the network; at once when one came while the
  // request was under way. A call stopped meanwhile ends with its stop; one
  // whose session has gone, with what its transfer brought.
  void wait(const std::shared_ptr<Call>& call, std::uint64_t sentAfter, base::HttpResult result) {
    bool resend = false;
    {
      std::lock_guard lock(mutex);
      std::lock_guard callLock(call->mutex);
      if (call->phase != Phase::underway) return;
      if (!call->stopped && !closed) {
        if (changes == sentAfter) {
          call->phase = Phase::waiting;
          waiting.push_back(call);
          return;
        }
        resend = true;
      }
    }
    if (resend) return send(call);
    call->finish(std::move(result));
  }

  void networkChanged() {
    std::vector<std::shared_ptr<Call>> ready;
    {
      std::lock_guard lock(mutex);
      ++changes;
      ready.swap(waiting);
      for (const auto& call : ready) {
        std::lock_guard callLock(call->mutex);
        call->phase = Phase::underway;
      }
    }
    for (const auto& call : ready) send(call);
  }

  // A cancel or the resource time-out: the first one ends the call, through
  // the end of its transfer when one is under way, else at once (a path
  // that was about to send it again or park it then finds it done).
  static void stop(const std::shared_ptr<Call>& call, const base::HttpError& why) {
    auto core = call->core.lock();
    std::unique_lock<std::mutex> lock;
    if (core) lock = std::unique_lock(core->mutex);
    base::HttpTask transfer;
    {
      std::lock_guard callLock(call->mutex);
      if (call->phase == Phase::done || call->stopped) return;
      call->stopped = why;
      transfer = call->transfer;
      if (core && call->phase == Phase::waiting) std::erase(core->waiting, call);
    }
    if (lock.owns_lock()) lock.unlock();
    if (transfer.valid()) return transfer.cancel();  // its end reports the stop
    call->finish(base::failure(why));
  }
};

void NetworkSession::Task::cancel() const {
  if (call_) Core::stop(call_, cancelledError());
}

NetworkSession::NetworkSession(Options options) : core_(std::make_shared<Core>()) {
  core_->http = options.http;
  core_->network = std::move(options.network);
  requestTimeout_ = options.requestTimeout;
  if (core_->network) {
    std::weak_ptr<Core> weak = core_;
    watch_ = core_->network->watchChanges([weak] {
      if (auto core = weak.lock()) core->networkChanged();
    });
    // A watch that did not start never sends a waiting request again.
    core_->waits = watch_.active();
  }
}

NetworkSession::~NetworkSession() {
  watch_.reset();
  std::vector<std::shared_ptr<Call>> waiting;
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    waiting.swap(core_->waiting);
  }
  for (const auto& call : waiting) call->finish(base::failure(cancelledError()));
}

std::size_t NetworkSession::waitingCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiting.size();
}

NetworkSession::Task NetworkSession::start(base::HttpRequest request, base::Executor& executor,
                                           base::HttpCompletion completion) {
  auto call = std::make_shared<Call>();
  if (request.timeout == std::chrono::milliseconds::zero()) request.timeout = requestTimeout_;
  call->request = std::move(request);
  call->executor = &executor;
  call->completion = std::move(completion);
  call->core = core_;
  if (!core_->http) {
    call->finish(base::failure(base::HttpError{base::HttpErrorKind::other, 0, "no HTTP client"}));
    return Task(call);
  }
  std::weak_ptr<Call> weak = call;
  base::TaskHandle deadline = executor.asyncAfter(kResourceTimeout, [weak] {
    if (auto call = weak.lock()) Core::stop(call, timedOutError());
  });
  {
    std::lock_guard lock(call->mutex);
    call->deadline = std::move(deadline);
  }
  core_->send(call);
  return Task(call);
}

}  // namespace quill
