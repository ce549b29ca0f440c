#pragma once
// A network namespace of a test's own, for watching the network go away:
// the body runs on a new thread that first leaves this process's network
// namespace (what it starts, threads and child processes, shares the new
// one); inside, the loopback link (the namespace's only one, down at
// first) is switched with setLoopback().
//
// Needs CAP_SYS_ADMIN; without it the body does not run and the refusal
// comes back, for the test to skip with.

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  // The id of the namespace's thread, by which `ip ... netns` names it.
  pid_t threadId() const { return threadId_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  bool ready_ = false;
  bool stopping_ = false;
  std::optional<std::string> refused_;
  pid_t threadId_ = 0;
  std::thread thread_;
};

// The calling thread in a network namespace of its own, its loopback link
// up, while the object lives; then back in the namespace it was in. What
// the thread makes meanwhile (threads, sockets, child processes) stays in
// the new one: a fixture that derives from it first has the servers and
// HTTP clients of its other bases and members there. Needs CAP_SYS_ADMIN;
// without it refused() tells why and the thread stays where it was.
class OwnNetworkNamespace {
 public:
  OwnNetworkNamespace();
  ~OwnNetworkNamespace();
  OwnNetworkNamespace(const OwnNetworkNamespace&) = delete;
  OwnNetworkNamespace& operator=(const OwnNetworkNamespace&) = delete;

  const std::optional<std::string>& refused() const { return refused_; }
  // What a test that needs the namespace says when it skips, or nullopt.
  std::optional<std::string> skipReason() const;

 private:
  int previous_ = -1;
  std::optional<std::string> refused_;
};

// Runs /usr/sbin/ip with each argument list in turn, in the calling
// thread's namespace; stops at the first failure (its output then goes to
// stderr).
bool ip(const std::vector<std::vector<std::string>>& commands);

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

// The address of the far end of linkTo()'s link.
inline constexpr const char* kLinkedPeerAddress = "192.0.2.1";

// A link to another namespace, as to another machine on the network:
// "uplink0" here (192.0.2.2/24) and its other end in `peer`'s namespace
// (kLinkedPeerAddress/24, the peer's loopback link up too), both up and
// running. The link's own route is the only one between the two (no default
// route). setLink() takes "uplink0" down (the kernel drops its routes) and
// up again (they come back with it).
bool linkTo(NetworkNamespace& peer);
bool setLink(bool up);

// A bridge with a port, up and running, with an address of its own and no
// default route: what a container or virtual machine network leaves on a
// machine. No way out.
bool addBridge();

}  // namespace qmtest
