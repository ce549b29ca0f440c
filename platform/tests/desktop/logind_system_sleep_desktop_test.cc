// The logind sleep watch against a login1 stand-in on a private bus: the
// stand-in hands out delay inhibitors (a pipe whose other end it watches)
// and announces sleep and wake.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/native/logind_system_sleep.h"
#include "testing/desktop_session.h"

namespace {

using Lines = std::vector<std::string>;

// A shared, ordered record of what both sides did.
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  Lines lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool waitFor(const std::string& line, std::size_t count = 1) const {
    // Bounded real-time wait for another process's answer over the bus.
    for (int i = 0; i < 500; ++i) {
      auto all = lines();
      if (static_cast<std::size_t>(std::count(all.begin(), all.end(), line)) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  Lines lines_;
};

// org.freedesktop.login1 as far as the sleep watch uses it.
class Login1StandIn {
 public:
  Login1StandIn(const std::string& address, Journal& journal) : journal_(journal), wakeup_(::eventfd(0, EFD_CLOEXEC)) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kVtable,
                                 this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      throw std::runtime_error("the login1 stand-in cannot start");
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Login1StandIn() {
    stopping_ = true;
    signal();
    thread_.join();
    for (int fd : inhibitors_) ::close(fd);
    sd_bus_flush_close_unref(bus_);
    ::close(wakeup_);
  }
  void announce(bool sleeping) {
    pending_ = sleeping ? 1 : 0;
    signal();
  }

 private:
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
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &Login1StandIn::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
      SD_BUS_VTABLE_END,
  };

  void signal() {
    const std::uint64_t one = 1;
    (void)!::write(wakeup_, &one, sizeof one);
  }

  void run() {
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

  Journal& journal_;
  int wakeup_;
  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> pending_{-1};
  std::vector<int> inhibitors_;  // on the stand-in's thread
};

TEST(LogindSystemSleep, TheHandlerEndsItsWorkBeforeTheInhibitorIsReleased) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  Journal journal;
  Login1StandIn login1(session.busAddress(), journal);
  platform::native::LogindSystemSleep sleep({"plenum-test", session.busAddress(), nullptr});
  auto watch = sleep.watch({[&] {
                              journal.add("will-sleep");
                              // The recordings stop here; the machine must wait for it.
                              std::this_thread::sleep_for(std::chrono::milliseconds(200));
                              journal.add("recordings stopped");
                            },
                            [&] { journal.add("did-wake"); }});
  ASSERT_TRUE(journal.waitFor("inhibit sleep delay plenum-test"));
  login1.announce(true);
  ASSERT_TRUE(journal.waitFor("released"));
  login1.announce(false);
  ASSERT_TRUE(journal.waitFor("inhibit sleep delay plenum-test", 2)) << "a new inhibitor after waking";
  watch.reset();
  ASSERT_TRUE(journal.waitFor("released", 2)) << "ending the watch releases its inhibitor";
  EXPECT_EQ(journal.lines(), (Lines{"inhibit sleep delay plenum-test", "prepare-for-sleep true", "will-sleep",
                                    "recordings stopped", "released", "prepare-for-sleep false", "did-wake",
                                    "inhibit sleep delay plenum-test", "released"}));
}

TEST(LogindSystemSleep, WithoutLogindTheWatchIsInertAndSaysSo) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  struct Lines final : platform::SystemLog {
    void write(platform::LogLevel, std::string_view, std::string_view, std::string_view message) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  auto log = std::make_shared<Lines>();
  platform::native::LogindSystemSleep sleep({"plenum-test", session.busAddress(), log});
  auto watch = sleep.watch({[] {}, [] {}});
  ASSERT_EQ(log->lines.size(), 1u);
  EXPECT_EQ(log->lines[0].rfind("Sleep watch inactive: cannot take a sleep inhibitor", 0), 0u) << log->lines[0];
}

}  // namespace
