#include "quill/core/upload_session.h"

#include <mutex>
#include <optional>
#include <vector>

namespace quill {

struct UploadSession::Task::Call {
  base::HttpRequest request;
  base::Executor* executor = nullptr;
  base::HttpCompletion completion;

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

using Call = UploadSession::Task::Call;

struct UploadSession::Core : std::enable_shared_from_this<UploadSession::Core> {
  base::HttpClient* http = nullptr;
  mutable std::mutex mutex;
  std::optional<platform::NetworkPathStatus> status;  // nothing until the watch answers
  std::vector<std::shared_ptr<Call>> waiting;

  bool online() const {
    std::lock_guard lock(mutex);
    return status != platform::NetworkPathStatus::unsatisfied;
  }

  // Sends now, or puts the call on the list while there is no way out.
  void dispatch(const std::shared_ptr<Call>& call) {
    {
      std::lock_guard lock(mutex);
      if (status == platform::NetworkPathStatus::unsatisfied) {
        std::lock_guard callLock(call->mutex);
        if (call->done) return;
        waiting.push_back(call);
        if (!call->deadline.valid()) call->deadline = armDeadline(call);
        return;
      }
    }
    send(call);
  }

  void send(const std::shared_ptr<Call>& call) {
    std::lock_guard lock(call->mutex);
    if (call->done) return;
    std::weak_ptr<Core> weak = weak_from_this();
    call->transfer = http->start(call->request, *call->executor, [weak, call](base::HttpResult result) {
      transferEnded(weak, call, std::move(result));
    });
  }

  // The resource time-out, from the moment the call first waits: then it
  // fails as timed out, also when its transfer has begun meanwhile.
  base::TaskHandle armDeadline(const std::shared_ptr<Call>& call) {
    std::weak_ptr<Core> weakCore = weak_from_this();
    std::weak_ptr<Call> weakCall = call;
    return call->executor->asyncAfter(kResourceTimeout, [weakCore, weakCall] {
      auto call = weakCall.lock();
      if (!call) return;
      base::HttpTask transfer;
      {
        std::lock_guard lock(call->mutex);
        if (call->done) return;
        call->expired = true;
        transfer = call->transfer;
      }
      if (auto core = weakCore.lock()) core->remove(call);
      if (transfer.valid()) return transfer.cancel();  // ends in transferEnded, as a time-out
      call->finish(base::failure(timedOut()));
    });
  }

  static bool neverReachedTheServer(const base::HttpError& error) {
    return error.kind == base::HttpErrorKind::cannotConnectToHost ||
           error.kind == base::HttpErrorKind::notConnectedToInternet ||
           error.kind == base::HttpErrorKind::cannotFindHost;
  }

  static void transferEnded(const std::weak_ptr<Core>& weak, const std::shared_ptr<Call>& call,
                            base::HttpResult result) {
    bool expired = false;
    bool cancelled = false;
    {
      std::lock_guard lock(call->mutex);
      call->transfer = base::HttpTask();
      expired = call->expired;
      cancelled = call->cancelled;
    }
    if (expired && !cancelled) return call->finish(base::failure(timedOut()));
    auto core = weak.lock();
    // The route went away before the connection was made: wait for it again.
    if (core && !cancelled && !result.ok() && neverReachedTheServer(result.error()) && !core->online()) {
      return core->dispatch(call);
    }
    call->finish(std::move(result));
  }

  static base::HttpError timedOut() {
    return base::HttpError{base::HttpErrorKind::timedOut, 0, "no answer within the upload session's resource time-out"};
  }

  void remove(const std::shared_ptr<Call>& call) {
    std::lock_guard lock(mutex);
    std::erase(waiting, call);
  }

  void pathChanged(platform::NetworkPathStatus now) {
    std::vector<std::shared_ptr<Call>> ready;
    {
      std::lock_guard lock(mutex);
      status = now;
      if (now != platform::NetworkPathStatus::satisfied) return;
      ready.swap(waiting);
    }
    for (const auto& call : ready) send(call);
  }
};

void UploadSession::Task::cancel() const {
  if (!call_) return;
  base::HttpTask transfer;
  {
    std::lock_guard lock(call_->mutex);
    if (call_->done) return;
    call_->cancelled = true;
    transfer = call_->transfer;
  }
  if (transfer.valid()) return transfer.cancel();  // its completion reports `cancelled`
  // Still waiting for the network (or about to be sent): it ends here, and
  // the session's list lets it go at the next change of the path.
  call_->finish(base::failure(base::HttpError{base::HttpErrorKind::cancelled, 0, "cancelled"}));
}

UploadSession::UploadSession(Options options) : core_(std::make_shared<Core>()) {
  core_->http = options.http;
  if (options.network) {
    std::weak_ptr<Core> weak = core_;
    watch_ = options.network->watch([weak](platform::NetworkPathStatus status) {
      if (auto core = weak.lock()) core->pathChanged(status);
    });
  }
}

UploadSession::~UploadSession() { watch_.reset(); }

bool UploadSession::online() const { return core_->online(); }

UploadSession::Task UploadSession::start(base::HttpRequest request, base::Executor& executor,
                                         base::HttpCompletion completion) {
  auto call = std::make_shared<Call>();
  if (request.timeout == std::chrono::milliseconds::zero()) request.timeout = kRequestTimeout;
  call->request = std::move(request);
  call->executor = &executor;
  call->completion = std::move(completion);
  if (!core_->http) {
    call->finish(base::failure(base::HttpError{base::HttpErrorKind::other, 0, "no HTTP client"}));
  } else {
    core_->dispatch(call);
  }
  return Task(call);
}

}  // namespace quill
