#include "platform/native/rtnetlink_network_paths.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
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

// Sends one dump request and hands each answer message to `take`; false
// when the kernel's answer cannot be read.
template <typename Message, typename Take>
bool dump(int type, Take take) {
  base::UniqueFd fd = openRoute(0);
  if (fd.get() < 0) return false;
  struct {
    nlmsghdr header;
    Message body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Message));
  request.header.nlmsg_type = static_cast<std::uint16_t>(type);
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  if (::send(fd.get(), &request, request.header.nlmsg_len, 0) < 0) return false;

  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t length = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return false;
    int remaining = static_cast<int>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) return false;
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(Message))) continue;
      take(*header);
    }
  }
}

// The links that are up and running (IFF_UP with IFF_RUNNING), by index.
std::optional<std::set<int>> runningLinks() {
  std::set<int> running;
  const bool read = dump<ifinfomsg>(RTM_GETLINK, [&](const nlmsghdr& header) {
    if (header.nlmsg_type != RTM_NEWLINK) return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
    if ((info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING)) running.insert(info->ifi_index);
  });
  if (!read) return std::nullopt;
  return running;
}

// The output links of the main table's default routes (IPv4 and IPv6,
// unicast, to every destination); the links of each next hop of a multipath
// route. A next hop the kernel marks dead or link-down is left out.
std::optional<std::set<int>> defaultRouteLinks() {
  std::set<int> links;
  const bool read = dump<rtmsg>(RTM_GETROUTE, [&](const nlmsghdr& header) {
    if (header.nlmsg_type != RTM_NEWROUTE) return;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&header));
    if ((route->rtm_family != AF_INET && route->rtm_family != AF_INET6) || route->rtm_dst_len != 0 ||
        route->rtm_type != RTN_UNICAST) {
      return;
    }
    std::uint32_t table = route->rtm_table;
    std::optional<int> outputLink;
    std::vector<int> nextHopLinks;
    int length = static_cast<int>(RTM_PAYLOAD(&header));
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
      const std::size_t size = RTA_PAYLOAD(attribute);
      if (attribute->rta_type == RTA_TABLE && size >= sizeof(std::uint32_t)) {
        std::memcpy(&table, RTA_DATA(attribute), sizeof table);
      } else if (attribute->rta_type == RTA_OIF && size >= sizeof(std::uint32_t)) {
        std::uint32_t index = 0;
        std::memcpy(&index, RTA_DATA(attribute), sizeof index);
        outputLink = static_cast<int>(index);
      } else if (attribute->rta_type == RTA_MULTIPATH) {
        const char* at = static_cast<const char*>(RTA_DATA(attribute));
        std::size_t left = size;
        while (left >= sizeof(rtnexthop)) {
          rtnexthop hop;
          std::memcpy(&hop, at, sizeof hop);
          if (hop.rtnh_len < sizeof hop || hop.rtnh_len > left) break;
          if (!(hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN))) nextHopLinks.push_back(hop.rtnh_ifindex);
          const std::size_t step = RTNH_ALIGN(hop.rtnh_len);
          if (step >= left) break;
          at += step;
          left -= step;
        }
      }
    }
    if (table != RT_TABLE_MAIN) return;
    if (outputLink && !(route->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN))) links.insert(*outputLink);
    links.insert(nextHopLinks.begin(), nextHopLinks.end());
  });
  if (!read) return std::nullopt;
  return links;
}

// Satisfied while a default route leaves over a link that is up and
// running; any link merely being up (a container bridge, a virtual
// machine's network, a tunnel without the default route) is no way out.
NetworkPathStatus readStatus() {
  const auto routes = defaultRouteLinks();
  if (!routes || routes->empty()) return NetworkPathStatus::unsatisfied;
  const auto running = runningLinks();
  if (!running) return NetworkPathStatus::unsatisfied;
  for (int link : *routes) {
    if (running->count(link)) return NetworkPathStatus::satisfied;
  }
  return NetworkPathStatus::unsatisfied;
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
      // Drain what came; any event means the links and routes are read again.
      // ENOBUFS (events lost) also calls for a fresh read.
      while (::recv(events_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
      }
      report();
    }
  }

  void stop() { stop_.request(); }

 private:
  void report() {
    const NetworkPathStatus status = readStatus();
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

NetworkPathStatus RtnetlinkNetworkPaths::currentStatus() { return readStatus(); }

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
