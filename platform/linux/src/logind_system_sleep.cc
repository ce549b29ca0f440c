#include "platform/native/logind_system_sleep.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "platform/watch_thread.h"

namespace platform::native {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// One watch: its bus connection, its inhibitor and its thread.
class Watcher {
 public:
  Watcher(const LogindSystemSleep::Options& options, SystemSleep::Handlers handlers)
      : options_(options), handlers_(std::move(handlers)) {}

  ~Watcher() {
    if (bus_) sd_bus_flush_close_unref(bus_);
  }

  // False (after a log line) when logind cannot be reached.
  bool connect() {
    int result = options_.busAddress.empty() ? sd_bus_open_system(&bus_) : openAt(options_.busAddress);
    if (result < 0) return fail("cannot connect to the bus", result);
    result = sd_bus_match_signal(bus_, nullptr, kService, kPath, kManager, "PrepareForSleep", &Watcher::onSignal, this);
    if (result < 0) return fail("cannot watch PrepareForSleep", result);
    return inhibit();
  }

  void run() {
    while (!stop_.requested()) {
      int result;
      while ((result = sd_bus_process(bus_, nullptr)) > 0 && !stop_.requested()) {
      }
      if (result < 0) {
        fail("the bus connection ended", result);
        return;
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                       {stop_.fd(), POLLIN, 0}};
      std::uint64_t timeout = 0;
      int wait = -1;
      if (sd_bus_get_timeout(bus_, &timeout) > 0 && timeout != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
        wait = timeout > nowUs ? static_cast<int>((timeout - nowUs + 999) / 1000) : 0;
      }
      if (::poll(fds, 2, wait) < 0 && errno != EINTR) return;
    }
  }

  void stop() { stop_.request(); }

 private:
  int openAt(const std::string& address) {
    int result = sd_bus_new(&bus_);
    if (result < 0) return result;
    if ((result = sd_bus_set_address(bus_, address.c_str())) < 0) return result;
    if ((result = sd_bus_set_bus_client(bus_, 1)) < 0) return result;
    return sd_bus_start(bus_);
  }

  bool fail(const char* what, int error) {
    if (options_.log) {
      options_.log->write(LogLevel::error, options_.applicationName, "SystemSleep",
                          std::string("Sleep watch inactive: ") + what + " (" + std::strerror(-error) + ")");
    }
    return false;
  }

  bool inhibit() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(bus_, kService, kPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
                                    options_.applicationName.c_str(), "Stopping recordings before sleep", "delay");
    int fd = -1;
    if (result >= 0) result = sd_bus_message_read(reply, "h", &fd);
    if (result >= 0) {
      // The message owns its descriptor; ours lives until the sleep.
      inhibitor_ = base::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    }
    sd_bus_message_unref(reply);
    const std::string reason = error.message ? error.message : "";
    sd_bus_error_free(&error);
    if (result < 0) return fail(("cannot take a sleep inhibitor" + (reason.empty() ? "" : ": " + reason)).c_str(), result);
    return true;
  }

  static int onSignal(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<Watcher*>(data);
    int starting = 0;
    if (sd_bus_message_read(message, "b", &starting) < 0 || self->stop_.requested()) return 0;
    if (starting) {
      if (self->handlers_.willSleep) self->handlers_.willSleep();
      self->inhibitor_.reset();  // lets the machine sleep
    } else {
      if (self->handlers_.didWake) self->handlers_.didWake();
      self->inhibit();
    }
    return 0;
  }

  LogindSystemSleep::Options options_;
  SystemSleep::Handlers handlers_;
  base::UniqueFd inhibitor_;
  sd_bus* bus_ = nullptr;
  WatchStop stop_;
};

}  // namespace

Subscription LogindSystemSleep::watch(Handlers handlers) {
  auto watcher = std::make_shared<Watcher>(options_, std::move(handlers));
  if (!watcher->connect()) return Subscription([] {});
  return runOnOwnThread(std::move(watcher));
}

}  // namespace platform::native
