#include "plenum/capture/stream_start.h"

#include <mutex>
#include <optional>

namespace plenum {

namespace {

// Whether startAsync() has returned, and the outcome told before it did.
struct StartAnswer {
  std::mutex mutex;
  bool returned = false;
  std::optional<base::Status> early;
};

}  // namespace

void startOnQueue(platform::ScreenCaptureStream& stream, std::shared_ptr<base::Executor> queue,
                  StreamStarted started) {
  auto answer = std::make_shared<StartAnswer>();
  stream.startAsync([answer, queue, started](const base::Status& outcome) {
    {
      std::lock_guard lock(answer->mutex);
      if (!answer->returned) {
        answer->early = outcome;
        return;
      }
    }
    queue->async([started, outcome] { started(outcome); });
  });
  std::optional<base::Status> early;
  {
    std::lock_guard lock(answer->mutex);
    answer->returned = true;
    early = std::move(answer->early);
  }
  if (early) started(*early);
}

}  // namespace plenum
