#include "testing/network_namespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/child_process.h"

namespace qmtest {

std::optional<std::string> runInNewNetworkNamespace(const std::function<void()>& body) {
  std::optional<std::string> refused;
  std::thread inNamespace([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      refused = std::strerror(errno);
      return;
    }
    body();
  });
  inNamespace.join();
  return refused;
}

NetworkNamespace::NetworkNamespace() {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    if (::unshare(CLONE_NEWNET) != 0) refused_ = std::strerror(errno);
    threadId_ = ::gettid();
    ready_ = true;
    changed_.notify_all();
    while (true) {
      changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      auto work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
}

NetworkNamespace::~NetworkNamespace() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void NetworkNamespace::run(const std::function<void()>& work) {
  if (refused_) return;
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  {
    std::lock_guard lock(mutex_);
    work_.push_back([&] {
      work();
      finished.set_value();
    });
  }
  changed_.notify_all();
  done.wait();
}

bool setLoopback(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return done;
}

OwnNetworkNamespace::OwnNetworkNamespace() {
  previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (previous_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
    refused_ = std::strerror(errno);
    if (previous_ >= 0) ::close(previous_);
    previous_ = -1;
    return;
  }
  if (!setLoopback(true)) refused_ = "the loopback link of the new namespace did not come up";
}

std::optional<std::string> OwnNetworkNamespace::skipReason() const {
  if (!refused_) return std::nullopt;
  return "this machine gives no network namespace of our own (" + *refused_ + "); run as root or with CAP_SYS_ADMIN";
}

OwnNetworkNamespace::~OwnNetworkNamespace() {
  if (previous_ < 0) return;
  if (::setns(previous_, CLONE_NEWNET) != 0) std::cerr << "cannot return to the network namespace: " << std::strerror(errno) << '\n';
  ::close(previous_);
}

// The child takes over the calling thread's namespace.
bool ip(const std::vector<std::vector<std::string>>& commands) {
  for (const auto& arguments : commands) {
    auto result = base::ChildProcess::run(
        {.program = "/usr/sbin/ip", .arguments = arguments, .timeout = std::chrono::seconds(20)});
    if (!result.ok() || !result->succeeded()) {
      std::cerr << "ip";
      for (const auto& argument : arguments) std::cerr << ' ' << argument;
      std::cerr << ": " << (result.ok() ? result->describeStatus() + " " + result->standardError : "not started")
                << '\n';
      return false;
    }
  }
  return true;
}

namespace {

// Waits until the link has its carrier (a virtual pair's comes a moment
// after both ends are up): then the link is up and running.
bool waitForCarrier(const std::string& link) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto result = base::ChildProcess::run(
        {.program = "/usr/sbin/ip", .arguments = {"-o", "link", "show", link}, .timeout = std::chrono::seconds(20)});
    if (!result.ok() || !result->succeeded()) return false;
    if (result->standardOutput.find("LOWER_UP") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cerr << link << " got no carrier\n";
  return false;
}

const std::vector<std::string> kDefaultRoute{"route", "replace", "default", "via", "192.0.2.1", "dev", "uplink0"};

}  // namespace

bool addUplink() {
  return ip({{"link", "add", "uplink0", "type", "veth", "peer", "name", "uplink0-peer"},
             {"link", "set", "uplink0-peer", "up"},
             {"link", "set", "uplink0", "up"},
             {"address", "add", "192.0.2.2/24", "dev", "uplink0"}}) &&
         waitForCarrier("uplink0") && ip({kDefaultRoute});
}

bool setUplink(bool up) {
  if (!up) return ip({{"link", "set", "uplink0", "down"}});
  return ip({{"link", "set", "uplink0", "up"}}) && waitForCarrier("uplink0") && ip({kDefaultRoute});
}

bool linkTo(NetworkNamespace& peer) {
  if (!ip({{"link", "add", "uplink0", "type", "veth", "peer", "name", "uplink0-peer", "netns",
            std::to_string(peer.threadId())}})) {
    return false;
  }
  bool peerUp = false;
  peer.run([&] {
    peerUp = setLoopback(true) && ip({{"address", "add", std::string(kLinkedPeerAddress) + "/24", "dev", "uplink0-peer"},
                                      {"link", "set", "uplink0-peer", "up"}});
  });
  return peerUp && ip({{"address", "add", "192.0.2.2/24", "dev", "uplink0"}}) && setLink(true);
}

bool setLink(bool up) {
  if (!up) return ip({{"link", "set", "uplink0", "down"}});
  return ip({{"link", "set", "uplink0", "up"}}) && waitForCarrier("uplink0");
}

bool addBridge() {
  return ip({{"link", "add", "bridge0", "type", "bridge"},
             {"link", "add", "bridge0-port", "type", "veth", "peer", "name", "bridge0-guest"},
             {"link", "set", "bridge0-port", "master", "bridge0"},
             {"link", "set", "bridge0-guest", "up"},
             {"link", "set", "bridge0-port", "up"},
             {"link", "set", "bridge0", "up"},
             {"address", "add", "198.51.100.1/24", "dev", "bridge0"}}) &&
         waitForCarrier("bridge0");
}

}  // namespace qmtest
