#include "platform/native/rtnetlink_network_paths.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/unique_fd.h"
#include "platform/watch_thread.h"

namespace platform::native {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

base::UniqueFd openRoute(unsigned groups) {
  base::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return fd;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = groups;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return base::UniqueFd();
  return fd;
}

struct LinkCounts {
  int others = 0;
  int othersRunning = 0;
  bool loopbackRunning = false;
};

// Reads a link dump; nothing when the kernel's answer cannot be read.
std::optional<LinkCounts> dumpLinks() {
  base::UniqueFd fd = openRoute(0);
  if (fd.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    ifinfomsg info;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.info.ifi_family = AF_UNSPEC;
  if (::send(fd.get(), &request, request.header.nlmsg_len, 0) < 0) return std::nullopt;

  LinkCounts counts;
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t length = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return std::nullopt;
    int remaining = static_cast<int>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_type == NLMSG_DONE) return counts;
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
      const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
      const bool running = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
      if (info->ifi_flags & IFF_LOOPBACK) {
        counts.loopbackRunning = counts.loopbackRunning || running;
      } else {
        ++counts.others;
        if (running) ++counts.othersRunning;
      }
    }
  }
}

NetworkPathStatus statusOf(const std::optional<LinkCounts>& counts) {
  if (!counts) return NetworkPathStatus::unsatisfied;
  const bool satisfied = counts->others > 0 ? counts->othersRunning > 0 : counts->loopbackRunning;
  return satisfied ? NetworkPathStatus::satisfied : NetworkPathStatus::unsatisfied;
}

class Watcher {
 public:
  explicit Watcher(std::function<void(NetworkPathStatus)> update)
      : update_(std::move(update)) {}

  bool open() {
    events_ = openRoute(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE);
    return events_.get() >= 0 && stop_.fd() >= 0;
  }

  void run() {
    report();
    std::vector<char> buffer(kBufferSize);
    while (!stop_.requested()) {
      pollfd fds[2] = {{events_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (stop_.requested()) return;
      if (!(fds[0].revents & POLLIN)) continue;
      // Drain what came; any event means the links are read again.
      // ENOBUFS (events lost) also calls for a fresh read.
      while (::recv(events_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
      }
      report();
    }
  }

  void stop() { stop_.request(); }

 private:
  void report() {
    const NetworkPathStatus status = statusOf(dumpLinks());
    if (last_ == status || stop_.requested()) return;
    last_ = status;
    update_(status);
  }

  std::function<void(NetworkPathStatus)> update_;
  base::UniqueFd events_;
  std::optional<NetworkPathStatus> last_;
  WatchStop stop_;
};

}  // namespace

NetworkPathStatus RtnetlinkNetworkPaths::currentStatus() { return statusOf(dumpLinks()); }

Subscription RtnetlinkNetworkPaths::watch(std::function<void(NetworkPathStatus)> update) {
  auto watcher = std::make_shared<Watcher>(std::move(update));
  if (!watcher->open()) {
    if (options_.log) {
      options_.log->write(LogLevel::error, options_.applicationName, "NetworkPaths",
                          std::string("Network watch inactive: cannot open a routing socket (") +
                              std::strerror(errno) + ")");
    }
    return Subscription([] {});
  }
  return runOnOwnThread(std::move(watcher));
}

}  // namespace platform::native
