#pragma once
// ProgressEmitter: the progress of one long transcription as a stream of
// fractions from 0 to 1. startSession() opens a run (yielding 0.0) or joins
// the open one; report() yields clamped fractions; finishSession() yields 1.0
// and ends the stream; failSession() ends it with an error. The stream
// buffers without limit. Thread-safe.

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace hearken {

class ProgressStream {
 public:
  // The next value; blocks until one is there. nullopt at the normal end;
  // rethrows the error of a failed run.
  std::optional<double> next();
  // Like next() but never blocks: nullopt also when nothing is buffered yet.
  std::optional<double> tryNext();
  bool finished() const;

 private:
  friend class ProgressEmitter;
  void yield(double value);
  void finish(std::exception_ptr error);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<double> buffer_;
  bool ended_ = false;
  std::exception_ptr error_;
};

class ProgressEmitter {
 public:
  std::shared_ptr<ProgressStream> startSession();
  void report(double progress);
  void finishSession();
  void failSession(std::exception_ptr error);
  bool isActive() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ProgressStream> stream_;
  bool isActive_ = false;
};

}  // namespace hearken
