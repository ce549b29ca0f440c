#include "quill/core/quill_upload_service.h"

#include <atomic>

#include "quill/account/account_api.h"
#include "quill/support/environment.h"
#include "quill/support/http_error_text.h"

namespace quill {

struct QuillUploadService::Call::State {
  std::atomic<bool> cancelled{false};
  // What the operation waits on now: a request or the pause between polls.
  NetworkSession::Task request;
  base::TaskHandle pause;
};

void QuillUploadService::Call::cancel() const {
  if (!state_) return;
  state_->cancelled = true;
  state_->request.cancel();
  state_->pause.cancel();
}

bool QuillUploadService::Call::cancelled() const { return state_ && state_->cancelled; }

namespace {

using Kind = QuillUploadError::Kind;

QuillUploadService::Call newCall() {
  return QuillUploadService::Call(std::make_shared<QuillUploadService::Call::State>());
}

std::string describe(const base::HttpError& error) {
  return std::string(base::toString(error.kind)) + (error.message.empty() ? "" : ": " + error.message);
}

QuillUploadError transportError(const base::HttpError& error) {
  QuillUploadError failure = QuillUploadError::of(Kind::transport, -1, describe(error));
  failure.reason = describeForUser(error);
  return failure;
}

QuillUploadError decodingError(const base::Error& error) {
  return QuillUploadError::of(Kind::decoding, -1, error.message);
}

}  // namespace

QuillUploadService::QuillUploadService(Options options) : options_(std::move(options)) {}

void QuillUploadService::token(std::function<void(std::optional<std::string>)> answer) const {
  if (!options_.tokenProvider) {
    options_.queue->async([answer = std::move(answer)] { answer(std::nullopt); });
    return;
  }
  options_.tokenProvider(std::move(answer));
}

bool QuillUploadService::acceptsUploadAddress(const std::string& url) const {
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return isHttpsAddress(url) || (options_.developmentEnvironment && isLoopbackHttpAddress(url));
}

base::HttpRequest QuillUploadService::apiRequest(std::string method, const std::string& path,
                                                 const std::string& token) const {
  base::HttpRequest request;
  request.method = std::move(method);
  request.url = options_.apiBaseURL + path;
  request.timeout = kRequestTimeout;
  request.redirectsKeepScheme = true;
  request.headers.set("Authorization", "Bearer " + token);
  return request;
}

void QuillUploadService::send(const Call& call, base::HttpRequest request,
                              std::function<void(base::HttpResult)> handle) {
  std::weak_ptr<QuillUploadService> weak = weak_from_this();
  auto finish = [weak, call, handle = std::move(handle)](base::HttpResult result) {
    if (call.cancelled() || weak.expired()) return;
    handle(std::move(result));
  };
  if (!options_.session) {
    options_.queue->async([finish = std::move(finish)] {
      finish(base::failure(base::HttpError{base::HttpErrorKind::other, 0, "no HTTP client"}));
    });
    return;
  }
  call.state()->request = options_.session->start(std::move(request), *options_.queue, std::move(finish));
}

QuillUploadService::Call QuillUploadService::prefetchUploadTarget(
    std::function<void(std::optional<UploadTarget>)> done) {
  Call call = newCall();
  std::weak_ptr<QuillUploadService> weak = weak_from_this();
  token([weak, call, done = std::move(done)](std::optional<std::string> token) {
    auto self = weak.lock();
    if (!self || call.cancelled()) return;
    if (!token) return done(std::nullopt);
    self->requestUploadTargetOn(call, *token, [done](base::Result<UploadTarget, QuillUploadError> target) {
      done(target.ok() ? std::optional<UploadTarget>(std::move(target.value())) : std::nullopt);
    });
  });
  return call;
}

QuillUploadService::Call QuillUploadService::requestUploadTarget(const std::string& token,
                                                                 Completion<UploadTarget> done) {
  Call call = newCall();
  requestUploadTargetOn(call, token, std::move(done));
  return call;
}

void QuillUploadService::requestUploadTargetOn(const Call& call, const std::string& token,
                                               Completion<UploadTarget> done) {
  base::HttpRequest request = apiRequest("POST", "/posts/generate-upload-url", token);
  request.headers.set("Content-Type", "application/json");
  request.body = base::HttpBody::bytes(uploadURLRequestJson());
  send(call, std::move(request), [done = std::move(done)](base::HttpResult result) {
    if (!result.ok()) return done(base::failure(transportError(result.error())));
    if (!result->isSuccess()) {
      return done(base::failure(QuillUploadError::of(Kind::uploadURLFailed, result->status,
                                                     "status " + std::to_string(result->status))));
    }
    auto target = UploadTarget::fromJson(result->body);
    if (!target.ok()) return done(base::failure(decodingError(target.error())));
    done(std::move(target.value()));
  });
}

QuillUploadService::Call QuillUploadService::uploadAudio(const std::filesystem::path& recording,
                                                         const std::string& uploadURL, Completion<void> done) {
  Call call = newCall();
  if (!acceptsUploadAddress(uploadURL)) {
    options_.queue->async([call, done = std::move(done)] {
      if (call.cancelled()) return;
      done(base::failure(QuillUploadError::of(
          Kind::audioUploadFailed, -1, "the upload address is not an https address, so the audio was not sent")));
    });
    return call;
  }
  base::HttpRequest request = base::HttpRequest::put(uploadURL, base::HttpBody::file(recording));
  request.timeout = kRequestTimeout;
  request.redirectsKeepScheme = true;
  request.headers.set("Content-Type", "application/octet-stream");
  send(call, std::move(request), [done = std::move(done)](base::HttpResult result) {
    if (!result.ok()) {
      if (result.error().kind == base::HttpErrorKind::cannotReadBody) {
        return done(base::failure(QuillUploadError::of(Kind::unreadableRecording, -1, result.error().message)));
      }
      return done(base::failure(transportError(result.error())));
    }
    if (!result->isSuccess()) {
      return done(base::failure(QuillUploadError::of(Kind::audioUploadFailed, result->status,
                                                     "status " + std::to_string(result->status))));
    }
    done({});
  });
  return call;
}

QuillUploadService::Call QuillUploadService::createQuill(const std::string& filename, double timestamp, SayMode mode,
                                                         const std::optional<std::string>& keyboardLocale,
                                                         const std::string& token, Completion<std::string> done) {
  Call call = newCall();
  const std::optional<std::string> style = CreateQuillRequest::styleOf(mode);
  if (!style) {
    options_.queue->async([call, done = std::move(done), mode] {
      if (call.cancelled()) return;
      done(base::failure(QuillUploadError::of(Kind::postUnavailable, -1,
                                              "the mode " + std::string(toString(mode)) + " makes no post")));
    });
    return call;
  }
  const CreateQuillRequest body{.filename = filename,
                                .timestamp = timestamp,
                                .keyboardLocale = keyboardLocale.value_or("en-US"),
                                .style = *style};
  base::HttpRequest request = apiRequest("POST", "/posts", token);
  request.headers.set("Content-Type", "application/json");
  request.body = base::HttpBody::bytes(body.toJson());
  send(call, std::move(request), [done = std::move(done)](base::HttpResult result) {
    if (!result.ok()) return done(base::failure(transportError(result.error())));
    if (!result->isSuccess()) {
      QuillUploadError error = QuillUploadError::of(Kind::createFailed, result->status,
                                                    "status " + std::to_string(result->status));
      error.body = utf8Text(result->body).value_or("");
      return done(base::failure(std::move(error)));
    }
    auto taskId = taskIdFromJson(result->body);
    if (!taskId.ok()) return done(base::failure(decodingError(taskId.error())));
    done(std::move(taskId.value()));
  });
  return call;
}

QuillUploadService::Call QuillUploadService::waitForTask(const std::string& taskId, const std::string& token,
                                                         Completion<std::string> done) {
  Call call = newCall();
  pollAfterPause(call, taskId, token, options_.clock->monotonicNow() + kTaskDeadline, std::move(done));
  return call;
}

void QuillUploadService::pollAfterPause(Call call, std::string taskId, std::string token,
                                        base::MonotonicTime deadline, Completion<std::string> done) {
  if (options_.clock->monotonicNow() >= deadline) {
    return done(base::failure(QuillUploadError::of(Kind::timedOut, -1, "the task did not finish in time")));
  }
  std::weak_ptr<QuillUploadService> weak = weak_from_this();
  call.state()->pause = options_.queue->asyncAfter(
      kPollInterval, [weak, call, taskId = std::move(taskId), token = std::move(token), deadline,
                      done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self || call.cancelled()) return;
        self->poll(std::move(call), std::move(taskId), std::move(token), deadline, std::move(done));
      });
}

void QuillUploadService::poll(Call call, std::string taskId, std::string token, base::MonotonicTime deadline,
                              Completion<std::string> done) {
  if (options_.clock->monotonicNow() >= deadline) {
    return done(base::failure(QuillUploadError::of(Kind::timedOut, -1, "the task did not finish in time")));
  }
  std::weak_ptr<QuillUploadService> weak = weak_from_this();
  base::HttpRequest request = apiRequest("GET", taskPath(taskId), token);
  send(call, std::move(request),
       [weak, call, taskId, token, deadline, done = std::move(done)](base::HttpResult result) mutable {
         auto self = weak.lock();
         if (!self) return;
         std::optional<TaskResponse> task;
         if (result.ok() && result->isSuccess()) {
           auto decoded = TaskResponse::fromJson(result->body);
           if (decoded.ok()) task = std::move(decoded.value());
         }
         if (task && task->status == "completed") {
           if (task->data && task->data->postId) return done(*task->data->postId);
           return done(base::failure(
               QuillUploadError::of(Kind::postUnavailable, -1, "the finished task names no post")));
         }
         if (task && task->status == "failed") {
           QuillUploadError error = QuillUploadError::of(Kind::processingFailed, -1, "the task failed");
           if (task->data) error.reason = task->data->error;
           return done(base::failure(std::move(error)));
         }
         // Still running, or a poll that failed: ask again after the pause.
         self->pollAfterPause(std::move(call), std::move(taskId), std::move(token), deadline, std::move(done));
       });
}

QuillUploadService::Call QuillUploadService::fetchPost(const std::string& postId, const std::string& token,
                                                       Completion<std::string> done) {
  Call call = newCall();
  send(call, apiRequest("GET", postPath(postId), token), [done = std::move(done)](base::HttpResult result) {
    if (!result.ok()) return done(base::failure(transportError(result.error())));
    if (!result->isSuccess()) {
      return done(base::failure(QuillUploadError::of(Kind::postUnavailable, result->status,
                                                     "status " + std::to_string(result->status))));
    }
    auto post = PostResponse::fromJson(result->body);
    if (!post.ok()) return done(base::failure(decodingError(post.error())));
    auto text = post->text();
    if (!text) return done(base::failure(QuillUploadError::of(Kind::postUnavailable, -1, "the post has no text")));
    done(std::move(*text));
  });
  return call;
}

}  // namespace quill
