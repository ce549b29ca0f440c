#pragma once
// Login1StandIn: org.freedesktop.login1 on a private bus, as far as sleep
// watches use it: Manager.Inhibit hands out inhibitors (a pipe whose other
// end the stand-in watches, so it sees their release), and announce() emits
// PrepareForSleep. Everything both sides did goes into a shared, ordered
// Login1Journal: "inhibit <what> <mode> <who>", "prepare-for-sleep
// true|false" and "released".
//
// Runs on a thread of its own; the destructor stops it and closes the
// inhibitors it still holds. Throws std::runtime_error when it cannot take
// the name on the bus.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

namespace qmtest {

class Login1Journal {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // Bounded real-time wait (another process answers over the bus) until
  // `line` stands in the journal `count` times.
  bool waitFor(const std::string& line, std::size_t count = 1) const;
  // Runs on the adding thread right before `line` is added (the stand-in's
  // thread for its own lines): a test notes there what else was true then.
  void setObserver(std::function<void(const std::string& line)> observer);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> observer_;
};

class Login1StandIn {
 public:
  Login1StandIn(const std::string& busAddress, Login1Journal& journal);
  ~Login1StandIn();
  Login1StandIn(const Login1StandIn&) = delete;
  Login1StandIn& operator=(const Login1StandIn&) = delete;

  // Emits PrepareForSleep(sleeping) from the stand-in's thread.
  void announce(bool sleeping);

 private:
  struct Bus;  // the bus callbacks
  friend struct Bus;
  void signal();
  void run();

  Login1Journal& journal_;
  int wakeup_;
  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> pending_{-1};
  std::vector<int> inhibitors_;  // on the stand-in's thread
};

}  // namespace qmtest
