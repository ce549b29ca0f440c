// qm_desktop: runs a program on a private desktop, the one the desktop
// tests use (DesktopSession: Xvfb, openbox, a D-Bus session started with
// DISPLAY in its environment, the accessibility bus on, an unlocked secret
// service, a tray host), and ends the desktop when the program ends.
// scripts/run starts Quillmate with it on a machine without a display.
//
//   qm_desktop [--user-home] [--screen WxHxD] -- /absolute/program [arguments...]
//
// --user-home keeps the user's HOME and XDG folders, so that the program's
// settings and logs outlast the desktop; otherwise the desktop has a
// temporary home. It says which display it made and how to look at it, then
// exits as the program does. SIGINT, SIGTERM and SIGHUP go on to the
// program.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/spawn.h"
#include "testing/desktop_session.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qm_desktop [--user-home] [--screen WxHxD] -- /absolute/program [arguments...]\n");
  return 2;
}

void describe(const qmtest::DesktopSession& session, const std::string& screen) {
  const std::string& display = session.display();
  std::printf(
      "qm_desktop: a private desktop on display %s (Xvfb %s, openbox, accessibility bus, secret service, tray)\n"
      "qm_desktop: its session bus: %s\n"
      "qm_desktop: a picture of it: gst-launch-1.0 ximagesrc display-name=%s num-buffers=1 ! videoconvert ! "
      "pngenc ! filesink location=desktop.png\n"
      "qm_desktop: to watch it live: x11vnc -display %s -localhost (Debian's x11vnc), then a VNC viewer on "
      "localhost:5900\n",
      display.c_str(), screen.c_str(), session.busAddress().c_str(), display.c_str(), display.c_str());
  std::fflush(stdout);
}

// Waits for the program, handing the signals that would end us on to it;
// its exit code (128 + the signal that ended it).
int waitForProgram(pid_t program, const sigset_t& signals) {
  while (true) {
    int received = 0;
    if (::sigwait(&signals, &received) != 0) continue;
    if (received != SIGCHLD) {
      ::kill(program, received);
      continue;
    }
    int status = 0;
    const pid_t reaped = ::waitpid(program, &status, WNOHANG);
    if (reaped == program) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (reaped < 0 && errno != EINTR) return 127;
  }
}

}  // namespace

int main(int argc, char** argv) {
  qmtest::DesktopSession::Options options{
      .accessibility = true, .trayHost = true, .secretService = true, .exportToProcess = false};
  int next = 1;
  for (; next < argc; ++next) {
    const std::string_view argument = argv[next];
    if (argument == "--") {
      ++next;
      break;
    }
    if (argument == "--user-home") {
      options.privateHome = false;
    } else if (argument == "--screen" && next + 1 < argc) {
      options.screen = argv[++next];
    } else {
      return usage();
    }
  }
  if (next >= argc || argv[next][0] != '/') return usage();

  // Signals wait until the program runs; the program starts with none blocked.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, signal);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);

  try {
    qmtest::DesktopSession session(options);
    describe(session, options.screen);
    base::SpawnSpec spec{argv[next], {argv + next + 1, argv + argc}, session.childEnvironment()};
    spec.descriptors = {{0, 0}, {1, 1}, {2, 2}};
    const auto program = base::spawnProcess(spec);
    if (!program) {
      std::fprintf(stderr, "qm_desktop: cannot start %s: %s\n", argv[next], std::strerror(program.error().errorNumber));
      return 127;
    }
    return waitForProgram(*program, signals);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qm_desktop: %s\n", error.what());
    return 1;
  }
}
