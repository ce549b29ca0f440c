#pragma once
// Posting to the application's main queue with the hand-over made visible to
// the thread sanitizer. The main queue is Qt's event loop, and Qt's libraries
// are not built with the sanitizer: the lock that hands a queued call from
// one thread to the main thread is invisible to it, so everything the poster
// wrote before posting would look unsynchronized to the task reading it.
// In builds without the sanitizer this is a plain async().

#include "base/executor.h"

namespace quill {

void postToMainThread(base::Executor& mainQueue, base::Task task);

}  // namespace quill
