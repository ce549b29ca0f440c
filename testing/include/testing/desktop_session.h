#pragma once
// DesktopSession: a private desktop, for tests labelled `desktop` and for
// scripts/run on a machine without a display (through qm_desktop). It gives
// the session a temporary HOME with its own XDG folders unless asked to keep
// the user's, and starts a virtual X display (Xvfb, a free display number,
// no TCP), a window manager (openbox) unless asked not to, a private D-Bus
// session bus (started with DISPLAY in its environment, so that the services
// it starts reach the display) and, when asked, the accessibility (AT-SPI)
// bus, a tray host (trayer) and an unlocked secret service (gnome-keyring),
// each in its own process group. The destructor terminates and reaps all of
// them, and removes the display locks they left.
//
// With a Wayland compositor in place of Xvfb (Options::compositor: mutter or
// gnome-shell, headless with one virtual monitor, for tests labelled
// `wayland`) the session is a GNOME Wayland session as users run it: the
// compositor starts XWayland (DISPLAY and XAUTHORITY point at it, so X11
// clients run too), WAYLAND_DISPLAY names its socket, XDG_SESSION_TYPE is
// "wayland" and XDG_CURRENT_DESKTOP "GNOME", and the bus's activation
// environment carries them, so that portals and other services started by
// the bus reach both displays. gnome-shell also gets a private system bus
// of the session's own (it needs one to start). Neither openbox nor trayer
// runs there: the compositor manages the windows, and stock GNOME hosts no
// tray. Keys reach it through RemoteDesktopKeyboard. Its seat has a
// keyboard from the start (as every desktop has), so that the first key a
// test presses reaches the focused window too, and held keys do not repeat,
// so that a key whose release comes late on a loaded machine is still one
// press.
//
// Start-up waits in real time, bounded, until each part answers: this is
// process start-up, not product time. A part that cannot start throws
// std::runtime_error with the reason and the tail of that program's output.
//
// Not thread-safe; build it on the test's thread.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qmtest {

class DesktopSession {
 public:
  enum class Compositor {
    xvfb,        // an X display (Xvfb), with openbox unless windowManager is false
    mutter,      // mutter --headless --wayland, with XWayland
    gnomeShell,  // gnome-shell --headless --wayland, with XWayland
  };

  struct Options {
    // The display server. Other than xvfb: a Wayland session (see above);
    // windowManager and trayHost are then ignored.
    Compositor compositor = Compositor::xvfb;
    // Runs openbox, as users run a window manager: it places, focuses and
    // activates windows and keeps _NET_ACTIVE_WINDOW. Without it the display
    // is bare: windows are focused only when a client asks the X server.
    bool windowManager = true;
    // openbox's configuration file. Empty: one without key or mouse
    // bindings, so that global hot keys such as Alt+Space stay free and
    // clicks reach the clients untouched (openbox's own default,
    // /etc/xdg/openbox/rc.xml, takes Alt+Space for its window menu, as
    // desktops do).
    std::filesystem::path windowManagerConfig;
    // Starts the accessibility bus and switches accessibility on, so that
    // toolkit applications started in the session expose their trees.
    bool accessibility = false;
    // Runs trayer, so that a system tray is available on the display.
    bool trayHost = false;
    // Gives the session a temporary HOME with its own XDG folders
    // (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and a
    // private XDG_RUNTIME_DIR), so that nothing it runs reads or writes the
    // real home. False keeps the user's HOME and XDG folders (and
    // XDG_RUNTIME_DIR when it is set), so that what runs in the session keeps
    // its settings and logs across sessions: scripts/run's desktop. Tests
    // keep the default.
    bool privateHome = true;
    // Runs gnome-keyring's secret service on the session bus with an unlocked
    // login keyring of the session's own (a random password, the keyring
    // files in the session's temporary folder, whatever the home).
    bool secretService = false;
    // Sets the session's variables in this process for the life of the
    // session (restored afterwards), so that code under test uses it.
    bool exportToProcess = true;
    // Xvfb screen geometry: width x height x depth (the compositor's virtual
    // monitor takes width x height).
    std::string screen = "1280x800x24";
  };

  DesktopSession();
  explicit DesktopSession(Options options);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Ends the X server at once (SIGKILL), as when it crashes: its clients
  // lose their connection (a Qt program then ends), and the window manager
  // and the tray host go with it. An X display (Xvfb) only.
  void killDisplayServer();
  // After killDisplayServer(): a new X server (on another display number)
  // with the window manager and the tray host the options ask for. The
  // session's DISPLAY names it (in this process too when the session
  // exports its variables); the buses and services stay as they were.
  void restartDisplayServer();

  // The X display name, e.g. ":93".
  const std::string& display() const;
  // The Wayland socket's name (in XDG_RUNTIME_DIR), e.g. "wayland-qm";
  // empty on an X display.
  const std::string& waylandDisplay() const;
  // The session bus address.
  const std::string& busAddress() const;
  // The session's HOME: a temporary one, or the user's without privateHome.
  const std::filesystem::path& home() const;

  // The variables this session defines, in the order they were set.
  const std::vector<std::pair<std::string, std::string>>& environment() const;
  // The environment of this process with the session's variables applied,
  // as "NAME=value" entries for starting a child in the session.
  std::vector<std::string> childEnvironment() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qmtest
