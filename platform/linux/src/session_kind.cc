#include "platform/native/session_kind.h"

#include <cstdlib>

namespace platform::native {

namespace {

std::optional<std::string> processVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

SessionKind detectSessionKind(const EnvironmentRead& read) {
  const auto type = read("XDG_SESSION_TYPE");
  if (type == "wayland") return SessionKind::wayland;
  if (type == "x11") return SessionKind::x11;
  const auto display = read("WAYLAND_DISPLAY");
  return display && !display->empty() ? SessionKind::wayland : SessionKind::x11;
}

SessionKind sessionKind() {
  static const SessionKind kind = detectSessionKind(processVariable);
  return kind;
}

void prepareDisplayConnection() {
  if (sessionKind() != SessionKind::wayland) return;
  const auto chosen = processVariable("QT_QPA_PLATFORM");
  if (chosen && !chosen->empty()) return;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace platform::native
