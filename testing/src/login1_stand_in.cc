#include "testing/login1_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace qmtest {

void Login1Journal::add(std::string line) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(line);
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Login1Journal::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool Login1Journal::waitFor(const std::string& line, std::size_t count) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    const auto all = lines();
    if (static_cast<std::size_t>(std::count(all.begin(), all.end(), line)) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Login1Journal::setObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

struct Login1StandIn::Bus {
  static int inhibit(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<Login1StandIn*>(data);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
    self->inhibitors_.push_back(ends[0]);
    self->journal_.add(std::string("inhibit ") + what + " " + mode + " " + who);
    const int result = sd_bus_reply_method_return(message, "h", ends[1]);
    ::close(ends[1]);  // the bus sent its own copy
    return result;
  }
  static const sd_bus_vtable* vtable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &Bus::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
  }
};

Login1StandIn::Login1StandIn(const std::string& busAddress, Login1Journal& journal)
    : journal_(journal), wakeup_(::eventfd(0, EFD_CLOEXEC)) {
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, busAddress.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0 ||
      sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", Bus::vtable(),
                               this) < 0 ||
      sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
    sd_bus_flush_close_unref(bus_);
    ::close(wakeup_);
    throw std::runtime_error("the login1 stand-in cannot start");
  }
  thread_ = std::thread([this] { run(); });
}

Login1StandIn::~Login1StandIn() {
  stopping_ = true;
  signal();
  thread_.join();
  for (int fd : inhibitors_) ::close(fd);
  sd_bus_flush_close_unref(bus_);
  ::close(wakeup_);
}

void Login1StandIn::announce(bool sleeping) {
  pending_ = sleeping ? 1 : 0;
  signal();
}

void Login1StandIn::signal() {
  const std::uint64_t one = 1;
  (void)!::write(wakeup_, &one, sizeof one);
}

void Login1StandIn::run() {
  while (!stopping_) {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    std::vector<pollfd> fds = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                               {wakeup_, POLLIN, 0}};
    for (int fd : inhibitors_) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wakeup_, &count, sizeof count);
      if (int sleeping = pending_.exchange(-1); sleeping >= 0) {
        journal_.add(sleeping ? "prepare-for-sleep true" : "prepare-for-sleep false");
        sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                           sleeping);
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLHUP | POLLIN)) {
        journal_.add("released");
        ::close(fds[i].fd);
        inhibitors_.erase(std::find(inhibitors_.begin(), inhibitors_.end(), fds[i].fd));
      }
    }
  }
}

}  // namespace qmtest
