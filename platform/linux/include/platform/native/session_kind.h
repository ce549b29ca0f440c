#pragma once
// The kind of desktop session this process runs in, detected once from the
// environment the session gives its programs. Only the native backends and
// the process entry's display preparation read it: what runs above the
// platform layer sees the same services on both kinds.
//
// Wayland when XDG_SESSION_TYPE says "wayland", or when it names no
// graphical kind ("tty", unset, ...) and WAYLAND_DISPLAY is set; X11
// otherwise (XDG_SESSION_TYPE "x11" wins over a WAYLAND_DISPLAY inherited
// from elsewhere).

#include <functional>
#include <optional>
#include <string>

namespace platform::native {

enum class SessionKind { x11, wayland };

using EnvironmentRead = std::function<std::optional<std::string>(const std::string& name)>;

// The kind the variables `read` gives name.
SessionKind detectSessionKind(const EnvironmentRead& read);

// The kind of this process's session, detected at the first call and kept.
// Thread-safe.
SessionKind sessionKind();

// Prepares the process's display connection before the toolkit opens it:
// on a Wayland session the application runs as an X11 client through
// XWayland (QT_QPA_PLATFORM=xcb), so that its panel can stay without the
// focus and its clipboard reaches every window; a QT_QPA_PLATFORM the user
// set is kept. Call before any thread starts (it changes the environment).
void prepareDisplayConnection();

}  // namespace platform::native
