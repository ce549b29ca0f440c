#include "quill/support/network_session.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quill {

namespace {

base::HttpError cancelledError() { return base::HttpError{base::HttpErrorKind::cancelled, 0, "cancelled"}; }

base::HttpError timedOutError() {
  return base::HttpError{base::HttpErrorKind::timedOut, 0, "no answer within the session's resource time-out"};
}

}  // namespace

struct NetworkSession::Task::Call {
  base::HttpRequest request;
  base::Executor* executor = nullptr;
  base::HttpCompletion completion;
  std::weak_ptr<NetworkSession::Core> core;

  std::mutex mutex;
  bool done = false;       // the completion was handed over
  bool cancelled = false;  // by the caller
  bool expired = false;    // by the resource time-out
  base::HttpTask transfer;
  base::TaskHandle deadline;

  // Hands the result over once, on the caller's executor.
  void finish(base::HttpResult result) {
    base::HttpCompletion handler;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      handler = std::move(completion);
      deadline.cancel();
    }
    executor->async([handler = std::move(handler), result = std::move(result)]() mutable {
      if (handler) handler(std::move(result));
    });
  }
};

using Call = NetworkSession::Task::Call;

struct NetworkSession::Core : std::enable_shared_from_this<NetworkSession::Core> {
  base::HttpClient* http = nullptr;
  std::shared_ptr<platform::NetworkPaths> network;
  // Whether requests may wait: only while a watch of the network's changes
  // runs, as only a change sends them again. Set before the first request.
  bool waits = false;

  std::mutex mutex;
  // Counts the network's changes, so that a request that failed for lack of
  // a route while a change came goes out again at once.
  std::uint64_t changes = 0;
  std::vector<std::shared_ptr<Call>> waiting;

  void send(const std::shared_ptr<Call>& call) {
    std::uint64_t sentAfter = 0;
    {
      std::lock_guard lock(mutex);
      sentAfter = changes;
    }
    std::lock_guard lock(call->mutex);
    if (call->done || call->cancelled || call->expired) return;
    std::weak_ptr<Core> weak = weak_from_this();
    call->transfer = http->start(call->request, *call->executor, [weak, call, sentAfter](base::HttpResult result) {
      transferEnded(weak, call, sentAfter, std::move(result));
    });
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
    bool expired = false;
    bool cancelled = false;
    {
      std::lock_guard lock(call->mutex);
      call->transfer = base::HttpTask();
      expired = call->expired;
      cancelled = call->cancelled;
    }
    if (expired && !cancelled) return call->finish(base::failure(timedOutError()));
    auto core = weak.lock();
    if (core && !cancelled && !result.ok() && core->lacksNetwork(result.error())) {
      return core->wait(call, sentAfter);
    }
    call->finish(std::move(result));
  }

  // Until the next change of the network; at once when one came while the
  // request was under way.
  void wait(const std::shared_ptr<Call>& call, std::uint64_t sentAfter) {
    {
      std::lock_guard lock(mutex);
      if (changes == sentAfter) {
        waiting.push_back(call);
        return;
      }
    }
    send(call);
  }

  void remove(const std::shared_ptr<Call>& call) {
    std::lock_guard lock(mutex);
    std::erase(waiting, call);
  }

  void networkChanged() {
    std::vector<std::shared_ptr<Call>> ready;
    {
      std::lock_guard lock(mutex);
      ++changes;
      ready.swap(waiting);
    }
    for (const auto& call : ready) send(call);
  }

  // The resource time-out, from the request's start: it fails as timed out,
  // waiting or under way.
  static void expire(const std::shared_ptr<Call>& call) {
    base::HttpTask transfer;
    {
      std::lock_guard lock(call->mutex);
      if (call->done) return;
      call->expired = true;
      transfer = call->transfer;
    }
    if (auto core = call->core.lock()) core->remove(call);
    if (transfer.valid()) return transfer.cancel();  // ends in transferEnded, as a time-out
    call->finish(base::failure(timedOutError()));
  }
};

void NetworkSession::Task::cancel() const {
  if (!call_) return;
  base::HttpTask transfer;
  {
    std::lock_guard lock(call_->mutex);
    if (call_->done) return;
    call_->cancelled = true;
    transfer = call_->transfer;
  }
  if (transfer.valid()) return transfer.cancel();  // its completion reports `cancelled`
  if (auto core = call_->core.lock()) core->remove(call_);
  call_->finish(base::failure(cancelledError()));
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
    if (auto call = weak.lock()) Core::expire(call);
  });
  {
    std::lock_guard lock(call->mutex);
    call->deadline = std::move(deadline);
  }
  core_->send(call);
  return Task(call);
}

}  // namespace quill
