#include "plenum/capture/capture_environment.h"

#include "base/serial_queue.h"
#include "platform/screen_capture.h"

namespace plenum {

PlenumLogger CaptureEnvironment::logger(const std::string& category, std::optional<std::string> windowId) const {
  return PlenumLogger(logContext, std::string(kPlenumSubsystem), category, std::move(windowId));
}

std::shared_ptr<base::Executor> CaptureEnvironment::queue(const std::string& name) const {
  if (makeQueue) return makeQueue(name);
  return std::make_shared<base::SerialQueue>(name);
}

std::int64_t CaptureEnvironment::monotonicNanoseconds() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock->monotonicNow().time_since_epoch()).count();
}

std::shared_ptr<platform::ScreenCaptureGrants> CaptureEnvironment::newScreenGrants() const {
  return screen ? screen->newGrants() : nullptr;
}

CaptureEnvironment CaptureEnvironment::withScreenGrants(std::shared_ptr<platform::ScreenCaptureGrants> grants) const {
  CaptureEnvironment environment = *this;
  environment.screenGrants = std::move(grants);
  return environment;
}

}  // namespace plenum
