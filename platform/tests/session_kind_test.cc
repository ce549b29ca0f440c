#include "platform/native/session_kind.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::native {
namespace {

TEST(SessionKind, ComesFromTheSessionTypeThenTheWaylandDisplay) {
  struct Case {
    std::map<std::string, std::string> variables;
    SessionKind expected;
  };
  const Case cases[] = {
      {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, SessionKind::wayland},
      {{{"XDG_SESSION_TYPE", "wayland"}}, SessionKind::wayland},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, SessionKind::x11},
      // A Wayland display inherited into an X11 session does not make it one.
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::x11},
      // A compositor started from a text console, or no session manager.
      {{{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::wayland},
      {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}, SessionKind::wayland},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, SessionKind::x11},
      {{{"DISPLAY", ":1"}}, SessionKind::x11},
      {{}, SessionKind::x11},
  };
  for (const auto& c : cases) {
    const auto read = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    std::string shown;
    for (const auto& [name, value] : c.variables) shown += name + "=" + value + " ";
    EXPECT_EQ(detectSessionKind(read), c.expected) << shown;
  }
}

}  // namespace
}  // namespace platform::native
