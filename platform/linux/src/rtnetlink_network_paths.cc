#include "platform/native/rtnetlink_network_paths.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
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

// Addresses of the wide network that no network of a machine's own covers
// (reserved for documentation), so that only a route to everywhere answers
// for them. Asking sends nothing.
constexpr const char* kWideNetworkIPv4 = "203.0.113.1";
constexpr const char* kWideNetworkIPv6 = "2001:db8::1";

base::UniqueFd openRoute(std::initializer_list<unsigned> groups = {}) {
  base::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return fd;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return base::UniqueFd();
  for (unsigned group : groups) {
    if (::setsockopt(fd.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
      return base::UniqueFd();
    }
  }
  return fd;
}

// Sends one request and hands each answer message to `take` until `take`
// answers false or the answer ends; false when the kernel's answer cannot
// be read or is an error.
template <typename Take>
bool ask(const nlmsghdr& request, Take take) {
  base::UniqueFd fd = openRoute();
  if (fd.get() < 0) return false;
  if (::send(fd.get(), &request, request.nlmsg_len, 0) < 0) return false;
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
      if (!take(*header)) return true;
    }
  }
}

// The links that are up and running (IFF_UP with IFF_RUNNING), by index.
std::optional<std::set<int>> runningLinks() {
  struct {
    nlmsghdr header;
    ifinfomsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  std::set<int> running;
  const bool read = ask(request.header, [&](const nlmsghdr& header) {
    if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return true;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
    if ((info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING)) running.insert(info->ifi_index);
    return true;
  });
  if (!read) return std::nullopt;
  return running;
}

// The output link of the unicast route the kernel picks for `destination`
// (what `ip route get` answers, through the rules and every table they
// name); nothing when no route answers, or one that drops or refuses.
std::optional<int> routeLink(int family, const char* destination) {
  struct {
    nlmsghdr header;
    rtmsg body;
    char attributes[RTA_SPACE(sizeof(in6_addr))];
  } request{};
  const std::size_t size = family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr);
  auto* attribute = reinterpret_cast<rtattr*>(request.attributes);
  if (::inet_pton(family, destination, RTA_DATA(attribute)) != 1) return std::nullopt;
  attribute->rta_type = RTA_DST;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  request.body.rtm_family = static_cast<unsigned char>(family);
  request.body.rtm_dst_len = static_cast<unsigned char>(size * 8);
  request.header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(sizeof(rtmsg)) + RTA_ALIGN(attribute->rta_len));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;

  std::optional<int> link;
  ask(request.header, [&](const nlmsghdr& header) {
    if (header.nlmsg_type != RTM_NEWROUTE || header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&header));
    if (route->rtm_type != RTN_UNICAST) return false;
    int length = static_cast<int>(RTM_PAYLOAD(&header));
    for (auto* found = RTM_RTA(route); RTA_OK(found, length); found = RTA_NEXT(found, length)) {
      if (found->rta_type == RTA_OIF && RTA_PAYLOAD(found) >= sizeof(std::uint32_t)) {
        std::uint32_t index = 0;
        std::memcpy(&index, RTA_DATA(found), sizeof index);
        link = static_cast<int>(index);
      }
    }
    return false;
  });
  return link;
}

NetworkPathStatus readStatus() {
  std::set<int> routed;
  if (auto link = routeLink(AF_INET, kWideNetworkIPv4)) routed.insert(*link);
  if (auto link = routeLink(AF_INET6, kWideNetworkIPv6)) routed.insert(*link);
  if (routed.empty()) return NetworkPathStatus::unsatisfied;
  const auto running = runningLinks();
  if (!running) return NetworkPathStatus::unsatisfied;
  for (int link : routed) {
    if (running->count(link)) return NetworkPathStatus::satisfied;
  }
  return NetworkPathStatus::unsatisfied;
}

// Runs `batch` after each batch of link, address, route and rule events
// (and once at the start when asked), on its own thread.
class Watcher {
 public:
  Watcher(std::function<void()> batch, bool atStart) : batch_(std::move(batch)), atStart_(atStart) {}

  bool open() {
    events_ = openRoute({RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV6_IFADDR, RTNLGRP_IPV4_ROUTE,
                         RTNLGRP_IPV6_ROUTE, RTNLGRP_IPV4_RULE, RTNLGRP_IPV6_RULE});
    return events_.get() >= 0 && stop_.fd() >= 0;
  }

  void run() {
    if (atStart_) report();
    std::vector<char> buffer(kBufferSize);
    while (!stop_.requested()) {
      pollfd fds[2] = {{events_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (stop_.requested()) return;
      if (!(fds[0].revents & POLLIN)) continue;
      // Drain what came; any event means a fresh look. ENOBUFS (events
      // lost) calls for one too.
      while (::recv(events_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
      }
      report();
    }
  }

  void stop() { stop_.request(); }

 private:
  void report() {
    if (!stop_.requested()) batch_();
  }

  std::function<void()> batch_;
  bool atStart_;
  base::UniqueFd events_;
  WatchStop stop_;
};

}  // namespace

NetworkPathStatus RtnetlinkNetworkPaths::currentStatus() { return readStatus(); }

Subscription RtnetlinkNetworkPaths::watch(std::function<void(NetworkPathStatus)> update) {
  // Only the watch's thread touches `last`.
  auto last = std::make_shared<std::optional<NetworkPathStatus>>();
  return startWatch(
      [update = std::move(update), last] {
        const NetworkPathStatus status = readStatus();
        if (*last == status) return;
        *last = status;
        update(status);
      },
      true);
}

Subscription RtnetlinkNetworkPaths::watchChanges(std::function<void()> changed) {
  return startWatch(std::move(changed), false);
}

Subscription RtnetlinkNetworkPaths::startWatch(std::function<void()> batch, bool atStart) {
  auto watcher = std::make_shared<Watcher>(std::move(batch), atStart);
  if (!watcher->open()) {
    if (options_.log) {
      options_.log->write(LogLevel::error, options_.applicationName, "NetworkPaths",
                          std::string("Network watch inactive: cannot open a routing socket (") +
                              std::strerror(errno) + ")");
    }
    return Subscription();
  }
  return runOnOwnThread(std::move(watcher));
}

}  // namespace platform::native
