#pragma once
// AtomicBool: a flag shared between threads. Reads and writes are atomic;
// there is no compare-and-set. Thread-safe, never blocks.

#include <atomic>

namespace plenum {

class AtomicBool {
 public:
  explicit AtomicBool(bool initial) : value_(initial) {}
  AtomicBool(const AtomicBool&) = delete;
  AtomicBool& operator=(const AtomicBool&) = delete;

  bool value() const { return value_.load(std::memory_order_acquire); }
  void setValue(bool value) { value_.store(value, std::memory_order_release); }

 private:
  std::atomic<bool> value_;
};

}  // namespace plenum
