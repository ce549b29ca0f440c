#include "plenum/accessibility/platform_toolkit_services.h"

#include "base/serial_queue.h"
#include "plenum/accessibility/sleeper.h"

namespace plenum {

AxToolkitServices platformToolkitServices(const platform::Platform& platform, std::shared_ptr<LogContext> log,
                                          const base::Clock& clock) {
  AxToolkitServices services;
  services.accessibility = platform.accessibility;
  services.screens = platform.screenCapture;
  services.processes = platform.processes;
  services.pointer = platform.pointer;
  services.windowStack = platform.windowStack;
  services.keyboard = platform.keyboard;
  services.workspace = platform.workspace;
  services.log = std::move(log);
  services.sleeper = makeExecutorSleeper(base::ThreadPool::shared(), clock);
  services.counterQueue = std::make_shared<base::SerialQueue>("AXIpcCounterQueue");
  return services;
}

}  // namespace plenum
