#include "base/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "http_transfer.h"

namespace base {

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError cancelledError() { return HttpError{HttpErrorKind::cancelled, 0, "the request was cancelled"}; }

// The worker waits at most this long between looks at its transfers.
constexpr auto kMaxWait = std::chrono::milliseconds(1000);
// With no transfer, only a wake-up (a new transfer, a cancel, shutdown)
// gives it work: it sleeps until one comes, this long at most.
constexpr auto kIdleWait = std::chrono::hours(1);

}  // namespace

void HttpTask::cancel() const {
  if (!state_ || state_->cancelRequested.exchange(true)) return;
  if (state_->wake) state_->wake();
}

bool HttpTask::isCancelled() const { return state_ && state_->cancelRequested.load(); }

struct HttpClient::Impl : std::enable_shared_from_this<Impl> {
  CURLM* multi = nullptr;
  std::thread worker;
  std::thread::id workerId;

  std::mutex mutex;  // guards `incoming` and `stopped`
  std::vector<std::unique_ptr<HttpTransfer>> incoming;
  bool stopped = false;

  // Worker thread only.
  std::map<CURL*, std::unique_ptr<HttpTransfer>> active;

  Impl() {
    initCurlOnce();
    multi = curl_multi_init();
  }
  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
  }

  void wake() { curl_multi_wakeup(multi); }

  // Queues a transfer for the worker; after shutdown it is cancelled at once.
  void submit(std::unique_ptr<HttpTransfer> transfer) {
    {
      std::lock_guard lock(mutex);
      if (!stopped) {
        incoming.push_back(std::move(transfer));
        transfer = nullptr;
      }
    }
    if (transfer) {
      transfer->deliver(failure(cancelledError()));
    } else {
      wake();
    }
  }

  void complete(CURL* easy, HttpResult result) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    auto transfer = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);
    transfer->deliver(std::move(result));
  }

  void admit(std::vector<std::unique_ptr<HttpTransfer>> fresh) {
    for (auto& transfer : fresh) {
      if (auto error = transfer->configure()) {
        transfer->deliver(failure(std::move(*error)));
        continue;
      }
      transfer->markActivity();
      CURL* easy = transfer->handle();
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        transfer->deliver(failure(HttpError{HttpErrorKind::other, 0, "cannot start the transfer"}));
        continue;
      }
      active.emplace(easy, std::move(transfer));
    }
  }

  void sweepCancelledAndIdle() {
    auto now = Clock::system().monotonicNow();
    std::vector<std::pair<CURL*, HttpError>> ended;
    for (auto& [easy, transfer] : active) {
      if (transfer->cancelRequested()) {
        ended.emplace_back(easy, cancelledError());
      } else if (transfer->idleExpired(now)) {
        ended.emplace_back(easy, HttpError{HttpErrorKind::timedOut, 0, "no data moved within the time-out"});
      }
    }
    for (auto& [easy, error] : ended) complete(easy, failure(std::move(error)));
  }

  void collectFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      auto it = active.find(easy);
      if (it == active.end()) continue;
      complete(easy, it->second->finish(code));
    }
  }

  int waitMilliseconds() {
    long curlTimeout = -1;
    curl_multi_timeout(multi, &curlTimeout);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(active.empty() ? kIdleWait : kMaxWait);
    if (curlTimeout >= 0) wait = std::min(wait, std::chrono::milliseconds(curlTimeout));
    auto now = Clock::system().monotonicNow();
    for (auto& [easy, transfer] : active) {
      if (auto deadline = transfer->idleDeadline()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
      }
    }
    return static_cast<int>(wait.count());
  }

  void run() {
    while (true) {
      std::vector<std::unique_ptr<HttpTransfer>> fresh;
      {
        std::lock_guard lock(mutex);
        if (stopped) break;
        fresh.swap(incoming);
      }
      admit(std::move(fresh));
      sweepCancelledAndIdle();
      int running = 0;
      curl_multi_perform(multi, &running);
      collectFinished();
      sweepCancelledAndIdle();
      curl_multi_poll(multi, nullptr, 0, waitMilliseconds(), nullptr);
    }
    // Shutting down: everything still here ends as cancelled.
    std::vector<CURL*> handles;
    for (auto& [easy, transfer] : active) handles.push_back(easy);
    for (CURL* easy : handles) complete(easy, failure(cancelledError()));
    std::vector<std::unique_ptr<HttpTransfer>> left;
    {
      std::lock_guard lock(mutex);
      left.swap(incoming);
    }
    for (auto& transfer : left) transfer->deliver(failure(cancelledError()));
  }
};

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {
  impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
  impl_->workerId = impl_->worker.get_id();
}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->wake();
  if (impl_->worker.joinable()) impl_->worker.join();
}

namespace {
std::shared_ptr<HttpTask::State> makeTaskState(const std::shared_ptr<HttpClient::Impl>& impl) {
  auto state = std::make_shared<HttpTask::State>();
  std::weak_ptr<HttpClient::Impl> weak = impl;
  state->wake = [weak] {
    if (auto alive = weak.lock()) alive->wake();
  };
  return state;
}
}  // namespace

namespace {
// The completion as a task for its executor: a cancel() that came first
// turns any result into `cancelled`.
Task completionTask(const std::shared_ptr<HttpTask::State>& state, HttpCompletion completion, HttpResult result) {
  return [state, completion = std::move(completion), result = std::move(result)]() mutable {
    if (state->cancelRequested.load()) result = failure(cancelledError());
    completion(std::move(result));
  };
}
}  // namespace

HttpTask HttpClient::start(HttpRequest request, Executor& executor, HttpCompletion completion) {
  auto state = makeTaskState(impl_);
  auto deliver = [&executor, state, completion = std::move(completion)](HttpResult result) mutable {
    executor.async(completionTask(state, std::move(completion), std::move(result)));
  };
  impl_->submit(std::make_unique<HttpTransfer>(std::move(request), state, std::move(deliver)));
  return HttpTask(state);
}

HttpTask HttpClient::start(HttpRequest request, std::weak_ptr<Executor> executor, HttpCompletion completion) {
  auto state = makeTaskState(impl_);
  auto deliver = [executor = std::move(executor), state, completion = std::move(completion)](HttpResult result) mutable {
    // Held while the task is handed over, so the executor cannot go
    // half-way; if this is its last holder, it goes here, after taking the
    // task.
    if (auto alive = executor.lock()) alive->async(completionTask(state, std::move(completion), std::move(result)));
  };
  impl_->submit(std::make_unique<HttpTransfer>(std::move(request), state, std::move(deliver)));
  return HttpTask(state);
}

std::future<HttpResult> HttpClient::send(HttpRequest request) {
  auto promise = std::make_shared<std::promise<HttpResult>>();
  auto future = promise->get_future();
  auto deliver = [promise](HttpResult result) { promise->set_value(std::move(result)); };
  impl_->submit(std::make_unique<HttpTransfer>(std::move(request), makeTaskState(impl_), std::move(deliver)));
  return future;
}

HttpResult HttpClient::sendAndWait(HttpRequest request) {
  if (std::this_thread::get_id() == impl_->workerId) {
    return failure(HttpError{HttpErrorKind::other, 0, "sendAndWait cannot run on the HTTP worker thread"});
  }
  return send(std::move(request)).get();
}

}  // namespace base
