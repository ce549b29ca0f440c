#pragma once
// The accessibility toolkit over the native platform (AT-SPI, XTest), for
// desktop and browser tests of programs the test started: their processes
// are the ones it lists, its pauses are real ones.

#include <memory>

#include "base/clock.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/platform_toolkit_services.h"
#include "plenum/logging/log_context.h"

namespace plenum::test {

inline std::shared_ptr<AxToolkit> nativeToolkit(const platform::Platform& platform,
                                                std::shared_ptr<platform::Processes> processes) {
  auto services =
      platformToolkitServices(platform, std::make_shared<LogContext>(platform.systemLog, nullptr), base::Clock::system());
  services.processes = std::move(processes);
  return AxToolkit::create(services);
}

}  // namespace plenum::test
