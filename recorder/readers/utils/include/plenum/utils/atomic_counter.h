#pragma once
// AtomicCounter: a signed 64-bit count shared between threads. increment() and
// decrement() are atomic; a write through setValue() replaces the count.
// Thread-safe, lock-free, never blocks (so it may be read from any queue).

#include <atomic>
#include <cstdint>

namespace plenum {

class AtomicCounter {
 public:
  AtomicCounter() = default;
  AtomicCounter(const AtomicCounter&) = delete;
  AtomicCounter& operator=(const AtomicCounter&) = delete;

  void increment() { value_.fetch_add(1, std::memory_order_acq_rel); }
  void decrement() { value_.fetch_sub(1, std::memory_order_acq_rel); }

  std::int64_t value() const { return value_.load(std::memory_order_acquire); }
  void setValue(std::int64_t value) { value_.store(value, std::memory_order_release); }

 private:
  std::atomic<std::int64_t> value_{0};
};

}  // namespace plenum
