#pragma once
// The accessibility toolkit over the native platform (AT-SPI, XTest), for
// desktop and browser tests of programs the test started: their processes
// are the ones it lists, its pauses are real ones.

#include <memory>

#include "base/clock.h"
#include "base/serial_queue.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/logging/log_context.h"

namespace plenum::test {

inline std::shared_ptr<AxToolkit> nativeToolkit(const platform::Platform& platform,
                                                std::shared_ptr<platform::Processes> processes) {
  AxToolkitServices services;
  services.accessibility = platform.accessibility;
  services.processes = std::move(processes);
  services.pointer = platform.pointer;
  services.keyboard = platform.keyboard;
  services.workspace = platform.workspace;
  services.log = std::make_shared<LogContext>(platform.systemLog, nullptr);
  services.sleeper = makeExecutorSleeper(base::ThreadPool::shared(), base::Clock::system());
  services.counterQueue = std::make_shared<base::SerialQueue>("test.counter");
  return AxToolkit::create(services);
}

}  // namespace plenum::test
