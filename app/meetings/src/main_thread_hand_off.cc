#include "main_thread_hand_off.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace quill {

#if defined(__SANITIZE_THREAD__)
namespace {
// One mark for every hand-over: the task acquires it before it reads
// anything of its own, even its captures, which a mark kept in the task could
// not do. A task thereby also counts as synchronized with earlier posts it
// does not come from; the sanitizer sees a little less, never a false race.
char handOffMark;
}  // namespace

void postToMainThread(base::Executor& mainQueue, base::Task task) {
  base::Task marked = [task = std::move(task)] {
    __tsan_acquire(&handOffMark);
    task();
  };
  __tsan_release(&handOffMark);
  // What posting writes (Qt's call object, the queue's own wrapper around the
  // task) is read by Qt on the main thread before the task runs; only the
  // uninstrumented queue orders the two. Those writes are left unrecorded.
  __tsan_ignore_thread_begin();
  mainQueue.async(std::move(marked));
  __tsan_ignore_thread_end();
}
#else
void postToMainThread(base::Executor& mainQueue, base::Task task) { mainQueue.async(std::move(task)); }
#endif

}  // namespace quill
