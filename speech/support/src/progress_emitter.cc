#include "hearken/progress_emitter.h"

namespace hearken {

std::optional<double> ProgressStream::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !buffer_.empty() || ended_; });
  if (!buffer_.empty()) {
    const double value = buffer_.front();
    buffer_.pop_front();
    return value;
  }
  if (error_) std::rethrow_exception(error_);
  return std::nullopt;
}

std::optional<double> ProgressStream::tryNext() {
  std::unique_lock lock(mutex_);
  if (!buffer_.empty()) {
    const double value = buffer_.front();
    buffer_.pop_front();
    return value;
  }
  if (ended_ && error_) std::rethrow_exception(error_);
  return std::nullopt;
}

bool ProgressStream::finished() const {
  std::lock_guard lock(mutex_);
  return ended_ && buffer_.empty();
}

void ProgressStream::yield(double value) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    buffer_.push_back(value);
  }
  changed_.notify_all();
}

void ProgressStream::finish(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    error_ = std::move(error);
  }
  changed_.notify_all();
}

std::shared_ptr<ProgressStream> ProgressEmitter::startSession() {
  std::lock_guard lock(mutex_);
  if (stream_) return stream_;
  stream_ = std::make_shared<ProgressStream>();
  isActive_ = true;
  stream_->yield(0.0);
  return stream_;
}

void ProgressEmitter::report(double progress) {
  std::lock_guard lock(mutex_);
  if (!isActive_ || !stream_) return;
  if (progress <= 0) progress = 0;  // a NaN compares false both ways and passes unchanged
  if (progress > 1) progress = 1;
  stream_->yield(progress);
}

void ProgressEmitter::finishSession() {
  std::lock_guard lock(mutex_);
  if (!isActive_) return;
  if (stream_) {
    stream_->yield(1.0);
    stream_->finish(nullptr);
  }
  stream_.reset();
  isActive_ = false;
}

void ProgressEmitter::failSession(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (stream_) stream_->finish(std::move(error));
  stream_.reset();
  isActive_ = false;
}

bool ProgressEmitter::isActive() const {
  std::lock_guard lock(mutex_);
  return isActive_;
}

}  // namespace hearken
