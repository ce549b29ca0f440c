#include "quill_run.h"

namespace quill {

QuillRun::QuillRun(std::shared_ptr<QuillUploadService> service, Inputs inputs, Done done)
    : service_(std::move(service)), inputs_(std::move(inputs)), done_(std::move(done)) {}

void QuillRun::cancel() {
  cancelled_ = true;
  current_.cancel();
  done_ = nullptr;
}

template <class T, class Next>
auto QuillRun::then(Next next) {
  return [self = shared_from_this(), next = std::move(next)](Outcome<T> outcome) mutable {
    if (self->cancelled_) return;
    if (!outcome.ok()) return self->finish(base::failure(outcome.error()));
    if constexpr (std::is_void_v<T>) {
      next(*self);
    } else {
      next(*self, std::move(outcome.value()));
    }
  };
}

void QuillRun::start() {
  service_->token([self = shared_from_this()](std::optional<std::string> token) {
    if (!self->cancelled_) self->tokenArrived(std::move(token));
  });
}

void QuillRun::tokenArrived(std::optional<std::string> token) {
  if (!token) return finish(base::failure(QuillUploadError::of(QuillUploadError::Kind::notAuthenticated)));
  token_ = std::move(*token);
  if (inputs_.prefetched) {
    UploadTarget target = std::move(*inputs_.prefetched);
    inputs_.prefetched.reset();
    return upload(std::move(target));
  }
  current_ = service_->requestUploadTarget(
      token_, then<UploadTarget>([](QuillRun& run, UploadTarget target) { run.upload(std::move(target)); }));
}

void QuillRun::upload(UploadTarget target) {
  current_ = service_->uploadAudio(inputs_.recording, target.url,
                                   then<void>([target](QuillRun& run) { run.create(target); }));
}

void QuillRun::create(const UploadTarget& target) {
  current_ = service_->createQuill(
      target.filename, target.timestamp, inputs_.mode, inputs_.keyboardLocale, token_,
      then<std::string>([](QuillRun& run, std::string taskId) { run.await(taskId); }));
}

void QuillRun::await(const std::string& taskId) {
  current_ = service_->waitForTask(
      taskId, token_, then<std::string>([](QuillRun& run, std::string postId) { run.fetch(postId); }));
}

void QuillRun::fetch(const std::string& postId) {
  current_ = service_->fetchPost(postId, token_, [self = shared_from_this()](Outcome<std::string> text) {
    if (!self->cancelled_) self->finish(std::move(text));
  });
}

void QuillRun::finish(Outcome<std::string> outcome) {
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(outcome));
}

}  // namespace quill
