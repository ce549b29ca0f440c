#pragma once
// HttpTransfer: one request on one curl easy handle, driven by the client's
// worker thread. It sets the handle up from an HttpRequest, collects the
// response through curl's callbacks, tracks the last moment a byte moved
// (for the idle time-out), and turns the outcome into an HttpResult.
// Touched only by the worker thread, except `task` (shared with HttpTask).

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/http_client.h"
#include "http_body_reader.h"

namespace base {

struct HttpTask::State {
  std::atomic<bool> cancelRequested{false};
  std::function<void()> wake;  // wakes the worker; holds the client weakly
};

class HttpTransfer {
 public:
  using Deliver = std::function<void(HttpResult)>;

  HttpTransfer(HttpRequest request, std::shared_ptr<HttpTask::State> task, Deliver deliver);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Sets the easy handle up; an error means the request cannot be sent.
  std::optional<HttpError> configure();
  CURL* handle() const { return easy_; }

  bool cancelRequested() const { return task_->cancelRequested.load(); }
  // True when the idle time-out has passed at `now`.
  bool idleExpired(MonotonicTime now) const;
  // When the idle time-out will pass, if the request has one.
  std::optional<MonotonicTime> idleDeadline() const;
  // Marks the start of the transfer for the idle time-out.
  void markActivity();

  // The outcome of a transfer curl reports as done with `code`.
  HttpResult finish(CURLcode code);
  // Hands the result to the requester. Called exactly once.
  void deliver(HttpResult result);

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);
  static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

  bool announceResponse();
  void reportProgress();
  void fillResponseInfo();
  HttpError errorFor(CURLcode code) const;
  void abortWith(HttpErrorKind kind, std::string message);

  HttpRequest request_;
  std::shared_ptr<HttpTask::State> task_;
  Deliver deliver_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::unique_ptr<HttpBodyReader> reader_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  HttpResponse response_;
  bool announced_ = false;
  std::int64_t bodyBytes_ = 0;
  HttpProgress lastProgress_;
  MonotonicTime lastActivity_;
  std::optional<HttpError> abort_;  // why a callback stopped the transfer
};

}  // namespace base
