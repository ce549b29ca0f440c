#include "testing/desktop_session.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/environment.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "testing/display_locks.h"
#include "test_children.h"
#include "window_manager_ready.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/wait_until.h"
#include "xcb_atoms.h"

namespace qmtest {

namespace {

using namespace std::chrono_literals;
using namespace children;

// Bounds of the start-up waits: the step bound, as a loaded two-core machine
// runs several sessions at once. Only a part that never starts waits so long.
constexpr auto kStartTimeout = std::chrono::duration_cast<std::chrono::seconds>(qmtest::kStepLimit);

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("DesktopSession: " + what); }

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// A connected pair of close-on-exec sockets. A socket rather than a pipe, so
// that writing to a child that died raises EPIPE instead of SIGPIPE.
std::pair<base::UniqueFd, base::UniqueFd> makeChannel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail(errnoText("socketpair"));
  return {base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// The number of an X display's name (":12"), or -1.
int displayNumber(const std::string& display) {
  int number = -1;
  if (display.size() < 2 || display[0] != ':') return -1;
  const auto [end, error] = std::from_chars(display.data() + 1, display.data() + display.size(), number);
  return error == std::errc{} && end == display.data() + display.size() ? number : -1;
}

// Reads one line from `fd`, waiting at most until `deadline`, and gives up
// early when `child` exits.
std::optional<std::string> readLine(int fd, Child& child, SteadyClock::time_point deadline) {
  std::string line;
  while (SteadyClock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready > 0) {
      char buffer[256];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      line.append(buffer, static_cast<std::size_t>(n));
      auto end = line.find('\n');
      if (end != std::string::npos) return line.substr(0, end);
    } else if (reapIfExited(child)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

struct DesktopSession::Impl {
  Options options;
  std::filesystem::path directory;
  std::string display;
  std::string waylandDisplay;
  std::string busAddress;
  std::filesystem::path home;
  std::vector<std::pair<std::string, std::string>> variables;
  std::vector<Child> children;
  // A Wayland session's own keyboard, there from its start.
  std::unique_ptr<RemoteDesktopKeyboard> keyboard;
  // The X server (Xvfb) or the compositor that started XWayland, and the
  // displays it serves (whose locks it holds).
  pid_t displayServer = -1;
  std::vector<int> serverDisplays;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables;

  void start();
  void stop();
  // Notes the displays the display server serves, once it answers: those
  // whose sockets it holds, else the session's own.
  void noteServerDisplays() {
    serverDisplays = displaysServedBy(displayServer);
    if (serverDisplays.empty() && displayNumber(display) >= 0) serverDisplays = {displayNumber(display)};
  }

  void setVariable(const std::string& name, const std::string& value) {
    for (auto& [n, v] : variables) {
      if (n == name) {
        v = value;
        return;
      }
    }
    variables.emplace_back(name, value);
  }

  std::vector<std::string> childEnvironment() const {
    base::EnvironmentMap result = base::currentEnvironment();
    for (const auto& [name, value] : variables) result[name] = value;
    return base::environmentEntries(result);
  }

  std::filesystem::path logFor(const std::string& name) const { return directory / (name + ".log"); }

  Child& startChild(const std::string& name, std::vector<std::string> argv, int descriptor3 = -1,
                    int input = -1) {
    children.push_back(spawnChild(name, std::move(argv), childEnvironment(), logFor(name), descriptor3, input));
    return children.back();
  }

  // Fails with `what`, how the child ended if it did, and the end of its
  // output (at most `outputLimit` bytes).
  [[noreturn]] void failWith(const Child& child, const std::string& what, std::size_t outputLimit = 1500) {
    const std::string ended = child.reaped ? " (" + child.name + " ended with " + describeExit(child.waitStatus) + ")" : "";
    fail(what + ended + "\n--- output of " + child.name + ":\n" + tailOf(child.log, outputLimit));
  }

  // Runs a short command to its end; its exit code, or -1 when it did not
  // finish in time (it is then killed).
  int runTool(const std::string& name, std::vector<std::string> argv, SteadyClock::duration limit) {
    Child child = spawnChild(name, std::move(argv), childEnvironment(), logFor(name));
    int status = 0;
    if (!waitUntil([&] { return reapIfExited(child, &status); }, limit)) {
      stopChild(child);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs a short command to its end; its output when it succeeded.
  std::optional<std::string> toolOutput(const std::string& name, std::vector<std::string> argv,
                                        SteadyClock::duration limit) {
    std::error_code ignored;
    std::filesystem::remove(logFor(name), ignored);
    if (runTool(name, std::move(argv), limit) != 0) return std::nullopt;
    return tailOf(logFor(name), std::string::npos);
  }

  bool busCall(const std::string& name, std::vector<std::string> arguments,
               SteadyClock::duration limit = kStartTimeout) {
    // The service may be started by the call itself: it answers within the
    // call's own bound, not dbus-send's default.
    const auto replyMs = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    std::vector<std::string> argv{"dbus-send", "--session", "--print-reply",
                                  "--reply-timeout=" + std::to_string(replyMs)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(name, std::move(argv), limit) == 0;
  }

  void makePrivateFolder(const std::string& variable, const std::filesystem::path& folder);
  void makePrivateHome();
  void startDisplay();
  void startWindowManager();
  void startBus();
  std::string startBusDaemon(const std::string& name);
  void startCompositor();
  // One start of the compositor; false when it crashed at its start and
  // `mayRetry` (it may then be started again).
  bool startCompositorOnce(const std::string& name, const std::vector<std::string>& argv, bool mayRetry);
  void configureDesktop();
  void plugInKeyboard();
  void updateActivationEnvironment();
  void startAccessibility();
  void startSecretService();
  void startTrayHost();
  void exportVariables();
};

void DesktopSession::Impl::start() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-desktop-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) fail(errnoText("mkdtemp"));
  directory = buffer.data();

  if (options.privateHome) {
    makePrivateHome();
  } else {
    if (const char* userHome = std::getenv("HOME")) home = userHome;
    if (!std::getenv("XDG_RUNTIME_DIR")) makePrivateFolder("XDG_RUNTIME_DIR", directory / "runtime");
  }
  if (options.compositor == Compositor::xvfb) {
    startDisplay();
    startBus();
    if (options.windowManager) startWindowManager();
  } else {
    // The compositor needs the session bus (its RemoteDesktop service lives
    // there); the bus's services learn the displays afterwards.
    startBus();
    startCompositor();
    updateActivationEnvironment();
  }
  if (options.accessibility) startAccessibility();
  if (options.secretService) startSecretService();
  if (options.trayHost && options.compositor == Compositor::xvfb) startTrayHost();
  if (options.exportToProcess) exportVariables();
}

void DesktopSession::Impl::makePrivateFolder(const std::string& variable, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  setVariable(variable, folder.string());
}

void DesktopSession::Impl::makePrivateHome() {
  home = directory / "home";
  makePrivateFolder("HOME", home);
  makePrivateFolder("XDG_CONFIG_HOME", home / ".config");
  makePrivateFolder("XDG_DATA_HOME", home / ".local/share");
  makePrivateFolder("XDG_CACHE_HOME", home / ".cache");
  makePrivateFolder("XDG_STATE_HOME", home / ".local/state");
  makePrivateFolder("XDG_RUNTIME_DIR", directory / "runtime");
}

void DesktopSession::Impl::startDisplay() {
  auto [ours, theirs] = makeChannel();
  Child& xvfb = startChild("Xvfb",
                           {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen",
                            "0", options.screen},
                           theirs.get());
  displayServer = xvfb.pid;
  theirs.reset();
  // Xvfb writes the display number it chose once it accepts connections.
  auto number = readLine(ours.get(), xvfb, SteadyClock::now() + kStartTimeout);
  if (!number || number->empty()) failWith(xvfb, "Xvfb did not report a display");
  display = ":" + *number;
  setVariable("DISPLAY", display);
  noteServerDisplays();
}

// openbox without key or mouse bindings: a window takes the focus when it
// appears or asks for it.
constexpr char kWindowManagerConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
</openbox_config>
)";

void DesktopSession::Impl::startWindowManager() {
  std::filesystem::path config = options.windowManagerConfig;
  if (config.empty()) {
    config = directory / "openbox-rc.xml";
    std::ofstream(config) << kWindowManagerConfig;
  }
  // Its own folders, so that it reads and writes nothing of the real home.
  const auto folders = directory / "openbox";
  for (const char* name : {"config", "cache", "data"}) std::filesystem::create_directories(folders / name);
  Child& openbox = startChild("openbox", {"env", "XDG_CONFIG_HOME=" + (folders / "config").string(),
                                          "XDG_CACHE_HOME=" + (folders / "cache").string(),
                                          "XDG_DATA_HOME=" + (folders / "data").string(), "openbox",
                                          "--sm-disable", "--config-file", config.string()});
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection)) fail("cannot connect to display " + display);
  const auto stage = awaitWindowManager(
      connection, [&] { return reapIfExited(openbox); }, SteadyClock::now() + kStartTimeout);
  if (stage == WindowManagerStage::managing) return;
  const std::string limit = std::to_string(kStartTimeout.count()) + " s";
  if (openbox.reaped) failWith(openbox, "openbox did not start: it exited at its start");
  failWith(openbox, stage == WindowManagerStage::absent
                        ? "openbox did not start: it did not announce itself on the display within " + limit
                        : "openbox did not start: it announced itself but managed no window within " + limit);
}

// Starts a dbus-daemon with the session bus's configuration on a socket of
// the session's folder; its address.
std::string DesktopSession::Impl::startBusDaemon(const std::string& name) {
  auto [ours, theirs] = makeChannel();
  Child& bus = startChild(name,
                          {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--address=unix:path=" + (directory / name).string(), "--print-address=3"},
                          theirs.get());
  theirs.reset();
  auto address = readLine(ours.get(), bus, SteadyClock::now() + kStartTimeout);
  if (!address || address->empty()) failWith(bus, name + " did not report its address");
  return *address;
}

void DesktopSession::Impl::startBus() {
  busAddress = startBusDaemon("bus");
  setVariable("DBUS_SESSION_BUS_ADDRESS", busAddress);
  if (!busCall("bus-check", {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.GetId"})) {
    fail("the session bus does not answer:\n" + tailOf(logFor("bus")));
  }
}

namespace {

// The X display and authority file of the XWayland that the compositor
// `parent` started, read from its command line ("Xwayland :N ... -auth F").
struct XWayland {
  std::string display;
  std::string authority;
};

std::optional<XWayland> findXWayland(pid_t parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != "Xwayland") continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::ifstream cmdlineFile(entry.path() / "cmdline");
    std::vector<std::string> argv;
    for (std::string argument; std::getline(cmdlineFile, argument, '\0');) argv.push_back(argument);
    XWayland found;
    for (std::size_t i = 1; i < argv.size(); ++i) {
      if (argv[i].size() > 1 && argv[i][0] == ':') found.display = argv[i];
      if (argv[i] == "-auth" && i + 1 < argv.size()) found.authority = argv[i + 1];
    }
    if (!found.display.empty()) return found;
  }
  return std::nullopt;
}

}  // namespace

void DesktopSession::Impl::startCompositor() {
  // XWayland listens in /tmp/.X11-unix, and the compositor starts it only
  // when that folder is open to every user, as on every desktop.
  const std::filesystem::path sockets = "/tmp/.X11-unix";
  struct stat info {};
  if (::stat(sockets.c_str(), &info) != 0 && errno == ENOENT) ::mkdir(sockets.c_str(), 01777);
  if (::stat(sockets.c_str(), &info) != 0 || (info.st_mode & 07777) != 01777) {
    if (::chmod(sockets.c_str(), 01777) != 0) {
      fail("/tmp/.X11-unix must be mode 1777 for XWayland to start, and cannot be made so: " +
           std::string(std::strerror(errno)));
    }
  }
  removeAbandonedDisplayLocks();
  configureDesktop();
  const bool shell = options.compositor == Compositor::gnomeShell;
  std::vector<std::string> argv;
  if (shell) {
    // gnome-shell does not start without a system bus (it follows logind's
    // sleep signals there): it gets one of the session's own.
    // A session mode of the user's session without the overview, which
    // gnome-shell otherwise shows at its start over every window (it would
    // take the first keys a test presses).
    const auto data = directory / "shell-data";
    std::filesystem::create_directories(data / "gnome-shell/modes");
    std::ofstream(data / "gnome-shell/modes/qmtest.json") << R"({"parentMode": "user", "hasOverview": false})";
    const char* systemData = std::getenv("XDG_DATA_DIRS");
    argv = {"env",
            "DBUS_SYSTEM_BUS_ADDRESS=" + startBusDaemon("system-bus"),
            "XDG_DATA_DIRS=" + data.string() + ":" +
                (systemData && *systemData ? std::string(systemData) : "/usr/local/share:/usr/share"),
            "gnome-shell",
            "--mode=qmtest"};
  } else {
    // mutter's own plugin fades and scales each window in as it maps; a
    // loaded machine has seen that fade stall at its start, the window
    // then staying transparent: windows show at once.
    argv = {"env", "MUTTER_DEBUG_DISABLE_ANIMATIONS=1", "mutter"};
  }
  waylandDisplay = "wayland-qm";
  const std::string monitor = options.screen.substr(0, options.screen.rfind('x'));
  argv.insert(argv.end(), {"--headless", "--wayland", "--wayland-display=" + waylandDisplay, "--virtual-monitor",
                           monitor});
  const std::string name = shell ? "gnome-shell" : "mutter";
  // gnome-shell has been seen to crash at its start on a loaded machine
  // (a segmentation fault right after it chose its displays, one start in
  // some hundreds): a compositor killed by a signal before it was ready is
  // started once more, its crash told on standard error.
  if (!startCompositorOnce(name, argv, true)) startCompositorOnce(name, argv, false);
  noteServerDisplays();
  plugInKeyboard();
  // GNOME's settings daemon part that runs the custom shortcuts.
  if (shell) startChild("gsd-media-keys", {"/usr/libexec/gsd-media-keys"});
}

bool DesktopSession::Impl::startCompositorOnce(const std::string& name, const std::vector<std::string>& argv,
                                               bool mayRetry) {
  // env replaces itself with the compositor: the child's pid is the
  // compositor's, XWayland's parent.
  Child& compositor = startChild(name, argv);
  displayServer = compositor.pid;
  const auto crashedAtStart = [&] {
    if (!mayRetry || !compositor.reaped || !WIFSIGNALED(compositor.waitStatus)) return false;
    std::cerr << "DesktopSession: " << name << " crashed at its start (" << describeExit(compositor.waitStatus)
              << "); starting it once more\n--- output of " << name << ":\n"
              << tailOf(compositor.log) << std::endl;
    return true;
  };
  const auto runtime = std::find_if(variables.begin(), variables.end(),
                                    [](const auto& v) { return v.first == "XDG_RUNTIME_DIR"; });
  const std::filesystem::path socket =
      std::filesystem::path(runtime != variables.end() ? runtime->second : std::getenv("XDG_RUNTIME_DIR")) /
      waylandDisplay;
  std::optional<XWayland> xwayland;
  bool started = waitUntil(
      [&] {
        if (reapIfExited(compositor)) return true;
        if (!std::filesystem::exists(socket)) return false;
        xwayland = findXWayland(compositor.pid);
        return xwayland.has_value();
      },
      kStartTimeout * 2);
  // A compositor's output tells its whole start (XWayland's too): all of it.
  constexpr std::size_t kWholeOutput = 256 * 1024;
  if (crashedAtStart()) return false;
  if (compositor.reaped) failWith(compositor, name + " exited at its start", kWholeOutput);
  if (!started) {
    failWith(compositor, name + " did not open its Wayland socket and start XWayland in time", kWholeOutput);
  }
  display = xwayland->display;
  setVariable("WAYLAND_DISPLAY", waylandDisplay);
  setVariable("DISPLAY", display);
  if (!xwayland->authority.empty()) setVariable("XAUTHORITY", xwayland->authority);
  setVariable("XDG_SESSION_TYPE", "wayland");
  setVariable("XDG_CURRENT_DESKTOP", "GNOME");
  // Ready once XWayland answers and the compositor's RemoteDesktop service
  // (the road of every key a test presses) is on the bus.
  bool ready = waitUntil(
      [&] {
        if (reapIfExited(compositor)) return true;
        return runTool("xwayland-check", {"xdotool", "getdisplaygeometry"}, 5s) == 0 &&
               busCall("remote-desktop-check",
                       {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.GetNameOwner", "string:org.gnome.Mutter.RemoteDesktop"},
                       5s);
      },
      kStartTimeout * 2);
  if (crashedAtStart()) return false;
  if (compositor.reaped) failWith(compositor, name + " exited at its start", kWholeOutput);
  if (!ready) {
    failWith(compositor, name + " started, but XWayland or its RemoteDesktop service does not answer", kWholeOutput);
  }
  return true;
}

// A headless compositor's seat has a keyboard only once a remote desktop's
// virtual keyboard sends its first key, and its clients learn of it only
// then, while that key is down: the key reaches no window (its release
// alone does). A keyboard of the session's own, there from the start as on
// every desktop, makes the seat's keyboard known to XWayland and to every
// client before any test presses a key; its one key, Shift alone, does
// nothing. It lasts as long as the session.
void DesktopSession::Impl::plugInKeyboard() {
  keyboard = std::make_unique<RemoteDesktopKeyboard>(busAddress);
  keyboard->press({KEY_LEFTSHIFT});
  // XWayland lists it beside the core keyboard's own XTEST device.
  const auto seatKeyboard = [](const std::string& devices) {
    std::istringstream lines(devices);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("slave") != std::string::npos && line.find("keyboard") != std::string::npos &&
          line.find("XTEST") == std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::optional<std::string> devices;
  if (!waitUntil(
          [&] {
            devices = toolOutput("xinput", {"xinput", "list", "--short"}, 5s);
            return devices && seatKeyboard(*devices);
          },
          kStartTimeout)) {
    fail("XWayland did not take up the session's keyboard:\n" + devices.value_or(tailOf(logFor("xinput"))));
  }
}

// The desktop's settings the compositor reads at its start.
void DesktopSession::Impl::configureDesktop() {
  const std::vector<std::vector<std::string>> settings{
      // No screen lock or blanking while a test waits.
      {"org.gnome.desktop.session", "idle-delay", "uint32 0"},
      {"org.gnome.desktop.screensaver", "lock-enabled", "false"},
      // A key the compositor sees held past the repeat delay presses again:
      // its own shortcuts run again, and so do the desktop's custom ones (a
      // toggle toggles back). A test's key goes down and up in separate
      // calls to the compositor, which a loaded machine may answer half a
      // second apart: its keys are presses, never held.
      {"org.gnome.desktop.peripherals.keyboard", "repeat", "false"},
  };
  for (const auto& setting : settings) {
    std::vector<std::string> argv{"gsettings", "set"};
    argv.insert(argv.end(), setting.begin(), setting.end());
    if (runTool("gsettings", std::move(argv), kStartTimeout) != 0) {
      fail("cannot set " + setting[0] + " " + setting[1] + ":\n" + tailOf(logFor("gsettings")));
    }
  }
}

void DesktopSession::Impl::updateActivationEnvironment() {
  // Services the bus starts (portals, the accessibility bus) inherit the
  // bus's environment, which knew no display when it started.
  if (runTool("activation-environment",
              {"dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE",
               "XDG_CURRENT_DESKTOP"},
              kStartTimeout) != 0) {
    fail("cannot hand the displays to the session bus:\n" + tailOf(logFor("activation-environment")));
  }
}

void DesktopSession::Impl::startAccessibility() {
  setVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  setVariable("QT_ACCESSIBILITY", "1");
  // Asking for the address starts the accessibility bus; the registry then
  // starts itself on first use.
  if (!busCall("a11y-bus", {"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"})) {
    fail("the accessibility bus did not start:\n" + tailOf(logFor("a11y-bus")));
  }
  if (!busCall("a11y-enable", {"--dest=org.a11y.Bus", "/org/a11y/bus",
                               "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                               "string:IsEnabled", "variant:boolean:true"})) {
    fail("cannot switch accessibility on:\n" + tailOf(logFor("a11y-enable")));
  }
}

void DesktopSession::Impl::startSecretService() {
  // The keyring's files and control socket are the session's own, so that
  // it never meets a keyring of the user's.
  const auto keyring = directory / "keyring";
  std::filesystem::create_directories(keyring / "data");
  ::chmod(keyring.c_str(), 0700);
  auto [ours, theirs] = makeChannel();
  Child& daemon = startChild("gnome-keyring",
                             {"env", "XDG_DATA_HOME=" + (keyring / "data").string(), "gnome-keyring-daemon",
                              "--foreground", "--components=secrets", "--unlock",
                              "--control-directory=" + keyring.string()},
                             -1, theirs.get());
  theirs.reset();
  // --unlock reads the password of the login keyring (created on first use)
  // from standard input until its end: a random one, known to no one else.
  const std::string password = base::Uuid::random().toString();
  if (::send(ours.get(), password.data(), password.size(), MSG_NOSIGNAL) < 0) {
    failWith(daemon, errnoText("cannot hand the keyring its password"));
  }
  ::shutdown(ours.get(), SHUT_WR);
  bool owned = waitUntil(
      [&] {
        if (reapIfExited(daemon)) return true;
        // GetNameOwner, unlike a call to the service, never starts a second
        // keyring through bus activation.
        return busCall("secrets-check",
                       {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"},
                       5s);
      },
      kStartTimeout);
  if (!owned || daemon.reaped) failWith(daemon, "the secret service did not start");
}

void DesktopSession::Impl::startTrayHost() {
  Child& trayer = startChild("trayer", {"trayer", "--edge", "top", "--align", "right",
                                        "--widthtype", "request"});
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection)) fail("cannot connect to display " + display);
  const xcb_atom_t atom = internAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  bool hosted = waitUntil(
      [&] {
        if (reapIfExited(trayer)) return true;
        auto* reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom), nullptr);
        bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
      },
      kStartTimeout);
  if (!hosted || trayer.reaped) failWith(trayer, "trayer did not take the system tray");
}

void DesktopSession::Impl::exportVariables() {
  for (const auto& [name, value] : variables) {
    const char* previous = std::getenv(name.c_str());
    savedVariables.emplace_back(name,
                                previous ? std::optional<std::string>(previous) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

void DesktopSession::Impl::stop() {
  // Unplugged while the compositor still answers.
  keyboard.reset();
  for (auto it = children.rbegin(); it != children.rend(); ++it) stopChild(*it);
  children.clear();
  // A compositor that loses XWayland on the way (the whole group ends at
  // once) or a server that had to be killed leaves its display locks.
  for (int number : serverDisplays) removeDisplayLock(number, displayServer);
  for (auto it = savedVariables.rbegin(); it != savedVariables.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  savedVariables.clear();
  if (!directory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
}

void DesktopSession::killDisplayServer() {
  if (impl_->options.compositor != Compositor::xvfb) fail("only an X display (Xvfb) can be killed on its own");
  auto server = std::find_if(impl_->children.begin(), impl_->children.end(),
                             [&](const Child& child) { return child.pid == impl_->displayServer; });
  if (server == impl_->children.end() || server->reaped) fail("the X server is not running");
  ::kill(server->pid, SIGKILL);
  if (!waitUntil([&] { return reapIfExited(*server); }, kStartTimeout)) fail("the killed X server was not reaped");
  for (int number : impl_->serverDisplays) removeDisplayLock(number, impl_->displayServer);
  impl_->serverDisplays.clear();
}

void DesktopSession::restartDisplayServer() {
  if (impl_->options.compositor != Compositor::xvfb) fail("only an X display (Xvfb) can be started again");
  impl_->startDisplay();
  if (impl_->options.windowManager) impl_->startWindowManager();
  if (impl_->options.trayHost) impl_->startTrayHost();
  if (impl_->options.exportToProcess) ::setenv("DISPLAY", impl_->display.c_str(), 1);
}

DesktopSession::DesktopSession() : DesktopSession(Options{}) {}

DesktopSession::DesktopSession(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  try {
    impl_->start();
  } catch (...) {
    impl_->stop();
    throw;
  }
}

DesktopSession::~DesktopSession() { impl_->stop(); }

const std::string& DesktopSession::display() const { return impl_->display; }
const std::string& DesktopSession::waylandDisplay() const { return impl_->waylandDisplay; }
const std::string& DesktopSession::busAddress() const { return impl_->busAddress; }
const std::filesystem::path& DesktopSession::home() const { return impl_->home; }

const std::vector<std::pair<std::string, std::string>>& DesktopSession::environment() const {
  return impl_->variables;
}

std::vector<std::string> DesktopSession::childEnvironment() const {
  return impl_->childEnvironment();
}

}  // namespace qmtest
