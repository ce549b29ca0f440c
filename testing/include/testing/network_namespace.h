#pragma once
// A network namespace of a test's own, for watching the network go away:
// the body runs on a new thread that first leaves this process's network
// namespace (what it starts, threads and child processes, shares the new
// one); inside, the loopback link (the namespace's only one, down at
// first) is switched with setLoopback().
//
// Needs CAP_SYS_ADMIN; without it the body does not run and the refusal
// comes back, for the test to skip with.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qmtest {

// The reason the namespace was refused (unshare's error text), or nullopt
// once the body has run to its end.
std::optional<std::string> runInNewNetworkNamespace(const std::function<void()>& body);

// A network namespace kept for as long as the object lives: a thread of its
// own left this process's namespace, and run() hands it work (setting links
// up or down, starting a watch whose thread and socket then belong to the
// namespace) while the test's own thread stays where it was (a Qt
// application's objects stay on its main thread). Needs CAP_SYS_ADMIN too.
class NetworkNamespace {
 public:
  NetworkNamespace();
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // unshare's error text when the namespace was refused (run() then does
  // nothing).
  const std::optional<std::string>& refused() const { return refused_; }
  // Runs `work` in the namespace and waits for it.
  void run(const std::function<void()>& work);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  bool ready_ = false;
  bool stopping_ = false;
  std::optional<std::string> refused_;
  std::thread thread_;
};

// Switches the loopback link of the calling thread's namespace; false when
// it cannot.
bool setLoopback(bool up);

// A way out, as a machine's network link gives it: "uplink0" (one end of a
// virtual Ethernet pair whose other end stays in the namespace) with a
// documentation address and the main table's default route over it. No
// packet leaves the namespace. addUplink() makes it, up; setUplink(false)
// takes the link down (the kernel drops its routes); setUplink(true) brings
// it up and puts the default route back, as the network's configuration
// would. Each is false when `ip` fails (its output then goes to stderr).
bool addUplink();
bool setUplink(bool up);

// A bridge with a port, up and running, with an address of its own and no
// default route: what a container or virtual machine network leaves on a
// machine. No way out.
bool addBridge();

}  // namespace qmtest
