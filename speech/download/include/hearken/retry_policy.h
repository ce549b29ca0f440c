#pragma once
// RetryPolicy: which failures of the download layer may be retried, and
// which mean the work was cancelled. Pure functions.

#include <exception>

namespace hearken {

struct RetryPolicy {
  static bool isRetryable(const std::exception_ptr& error);
  static bool isCancellation(const std::exception_ptr& error);
};

}  // namespace hearken
