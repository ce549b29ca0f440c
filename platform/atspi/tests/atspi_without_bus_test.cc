// The backend in a process that finds no accessibility bus at its first use.
#include "platform/native/atspi_accessibility.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::native {
namespace {

TEST(AtspiWithoutBus, EveryCallFailsAsDisabledAndNothingIsTrusted) {
  // A session without any bus: no session bus, no display, no bus address.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  AtspiAccessibility ax({});
  EXPECT_FALSE(ax.isProcessTrusted());
  EXPECT_FALSE(accessibilityEnabled());
  EXPECT_EQ(ax.systemWide().attribute(ax::kFocusedUIElement).error(), AXError::apiDisabled);
  EXPECT_EQ(ax.application(1).attribute(ax::kRole).error(), AXError::apiDisabled);
  EXPECT_EQ(ax.createObserver(1, [](const AXElement&, const std::string&) {}).error(), AXError::apiDisabled);
}

}  // namespace
}  // namespace platform::native
