#pragma once
// startOnQueue: starts a screen-capture stream from its owner's serial
// queue without holding that queue while the desktop asks the user what
// to share. `started` runs on the queue with the outcome: inline, when the
// start ended before startAsync() returned (nothing was asked), else as a
// task posted to the queue once the answer came. The handler outlives the
// call, so it holds its owner weakly; owners tell a stale answer (a stream
// stopped or replaced meanwhile) by their own stream generation.

#include <functional>
#include <memory>

#include "base/executor.h"
#include "base/result.h"
#include "platform/screen_capture.h"

namespace plenum {

using StreamStarted = std::function<void(const base::Status& started)>;

void startOnQueue(platform::ScreenCaptureStream& stream, std::shared_ptr<base::Executor> queue,
                  StreamStarted started);

}  // namespace plenum
