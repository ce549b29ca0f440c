// The simulated window stack: a click at a point reaches the first window on
// screen that the window list holds there.
#include <gtest/gtest.h>

#include "platform/sim/desktop.h"
#include "platform/sim/screens.h"
#include "platform/sim/sim_platform.h"
#include "platform/window_stack.h"

namespace platform::sim {
namespace {

TEST(SimWindowStack, AClickReachesTheFirstWindowOnScreenAtItsPoint) {
  SimPlatform sim = create();
  ShareableContent content;
  // Front to back: small controls kept on top, a minimized window, the
  // meeting's window.
  content.windows = {
      {.id = 3, .pid = 1, .frame = {100, 100, 50, 50}},
      {.id = 4, .pid = 2, .frame = {0, 0, 400, 300}, .onScreen = false},
      {.id = 5, .pid = 1, .frame = {0, 0, 400, 300}},
  };
  sim.desktop->screens().setContent(content);
  struct Case {
    AXPoint point;
    std::optional<std::uint32_t> window;
  };
  const Case cases[] = {
      {{120, 120}, 3}, {{100, 100}, 3}, {{149.5, 149.5}, 3}, {{150, 150}, 5}, {{10, 10}, 5},
      {{399, 299}, 5}, {{400, 10}, std::nullopt}, {{-1, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    auto found = sim.platform.windowStack->windowAt(c.point);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, c.window);
  }
  sim.desktop->setFailure("windows.at", base::Error{"x11.unavailable", "no display"});
  auto failed = sim.platform.windowStack->windowAt({120, 120});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "x11.unavailable");
}

}  // namespace
}  // namespace platform::sim
