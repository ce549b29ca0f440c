#include "plenum/logging/thread_signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace plenum {
namespace {

constexpr std::size_t kSignalStackSize = 256 * 1024;

// The calling thread's signal stack, from its first use to the thread's end.
class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    guard_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, guard_ + kSignalStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapping_ = static_cast<char*>(mapped);
    // Below the stack, so that a handler that outgrows it faults at once
    // instead of writing over whatever lies below.
    ::mprotect(mapping_, guard_, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = mapping_ + guard_;
    stack.ss_size = kSignalStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(mapping_, guard_ + kSignalStackSize);
      mapping_ = nullptr;
    }
  }
  ~ThreadSignalStack() {
    if (!mapping_) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == mapping_ + guard_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(mapping_, guard_ + kSignalStackSize);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  bool given() const { return mapping_ != nullptr; }

 private:
  char* mapping_ = nullptr;
  std::size_t guard_ = 0;
};

}  // namespace

bool ensureThreadSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
  thread_local ThreadSignalStack stack;
  return stack.given();
}

}  // namespace plenum
