#include "plenum/core/termination_signals.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace plenum {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Plain values, read by the handler: set before it is installed.
int writeEnd = -1;
pid_t owner = 0;

void onTerminationSignal(int signal) {
  const int saved = errno;
  if (::getpid() != owner) {
    // A child between fork and exec shares the pipe: it ends as it would
    // without the handler, and the process that owns the pipe goes on.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  } else {
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(writeEnd, &number, 1);  // a full pipe already holds an end
  }
  errno = saved;
}

base::Status failure(const char* what, int error) {
  return base::failure("signals.unavailable", std::string(what) + ": " + std::strerror(error));
}

}  // namespace

base::Status handleTerminationSignals(std::function<void(int signal)> onSignal) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return failure("pipe2", errno);
  const int flags = ::fcntl(ends[1], F_GETFL);
  if (flags < 0 || ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return failure("fcntl", error);
  }
  try {
    std::thread([readEnd = ends[0], onSignal = std::move(onSignal)] {
      for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(readEnd, &number, 1);
        if (n == 1) {
          onSignal(number);
        } else if (n == 0 || errno != EINTR) {
          return;
        }
      }
    }).detach();
  } catch (const std::system_error& error) {
    ::close(ends[0]);
    ::close(ends[1]);
    return base::failure("signals.unavailable", std::string("no thread for the signals: ") + error.what());
  }
  writeEnd = ends[1];
  owner = ::getpid();
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  // Interrupted calls on other threads go on; either signal waits while the
  // handler runs.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) {
    struct sigaction was {};
    if (::sigaction(signal, nullptr, &was) != 0) return failure("sigaction", errno);
    // SIGINT that whoever started the process ignores (a shell's background
    // job) stays ignored, as in other programs.
    if (signal == SIGINT && was.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal, &action, nullptr) != 0) return failure("sigaction", errno);
  }
  return {};
}

}  // namespace plenum
