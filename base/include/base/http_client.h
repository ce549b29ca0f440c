#pragma once
// HttpClient: HTTP/1.1 and HTTP/2 requests over libcurl, run on one worker
// thread that the client owns. TLS certificates and host names are always
// verified. Thread-safe: any thread may start, cancel or wait for requests.
//
// A request with a body, or with a method other than GET, HEAD, OPTIONS or
// DELETE, is sent at most once: it travels on a new connection, so when the
// connection dies before the answer the request fails
// (`networkConnectionLost`) instead of being sent again. (A 307/308 redirect
// sends it on to the new address, as the server asked.) Other requests may be
// sent once more when a reused connection turns out to be dead.
//
// Every started request completes exactly once: with an HttpResponse (any
// status) or an HttpError. The completion is posted to the executor the
// caller names. An executor named by reference must outlive the request (or
// the client); one named by a shared pointer is held weakly, and when it has
// gone by the time the request ends the completion is dropped unrun.

#include <functional>
#include <future>
#include <memory>

#include "base/executor.h"
#include "base/http_error.h"
#include "base/http_request.h"
#include "base/http_response.h"
#include "base/result.h"

namespace base {

using HttpResult = Result<HttpResponse, HttpError>;
using HttpCompletion = std::function<void(HttpResult)>;

// A handle on a started request. Copies share state. Thread-safe.
class HttpTask {
 public:
  HttpTask() = default;

  // Ends the transfer promptly; the completion then reports `cancelled`. A
  // completion that has not run yet when cancel() returns reports
  // `cancelled` too, even if the transfer had just finished. No effect on a
  // completion that already ran. Safe from any thread and from handlers.
  void cancel() const;
  bool isCancelled() const;
  bool valid() const { return state_ != nullptr; }

  struct State;
  explicit HttpTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();  // shutdown()
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the request; `completion` runs later on `executor`, never inline.
  HttpTask start(HttpRequest request, Executor& executor, HttpCompletion completion);
  // The same for an executor that may go while the request is in flight
  // (its owner destroyed): then the completion never runs.
  HttpTask start(HttpRequest request, std::weak_ptr<Executor> executor, HttpCompletion completion);

  // Starts the request and returns its result as a future (the result is
  // set on the worker thread).
  std::future<HttpResult> send(HttpRequest request);

  // Sends and blocks until the result is there. For background queues only:
  // called from a handler on the worker thread it fails at once (`other`).
  HttpResult sendAndWait(HttpRequest request);

  // Cancels every request in flight (each completes with `cancelled`) and
  // joins the worker. Later requests complete with `cancelled` at once.
  // Idempotent; must not be called from a handler on the worker thread.
  void shutdown();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace base
