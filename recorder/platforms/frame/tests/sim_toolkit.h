#pragma once
// The accessibility toolkit over a capture scene's simulated desktop (the
// same desktop, clock and log the recorder under test uses); it never
// pauses.

#include <memory>

#include "capture_test_support.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/sleeper.h"

namespace plenum::test {

class NoSleeper final : public Sleeper {
 public:
  explicit NoSleeper(const base::Clock& clock) : clock_(clock) {}
  void pause(base::Duration) override {}
  const base::Clock& clock() const override { return clock_; }

 private:
  const base::Clock& clock_;
};

inline std::shared_ptr<AxToolkit> simToolkit(CaptureScene& scene) {
  AxToolkitServices services;
  services.accessibility = scene.sim.platform.accessibility;
  services.screens = scene.sim.platform.screenCapture;
  services.processes = scene.sim.platform.processes;
  services.log = scene.logContext;
  services.sleeper = std::make_shared<NoSleeper>(scene.scheduler);
  services.counterQueue = scene.scheduler.makeQueue("counter");
  services.printLine = [](std::string_view) {};
  return AxToolkit::create(std::move(services), {.reports = {.report = false, .attribution = false}});
}

}  // namespace plenum::test
