#pragma once
// RtnetlinkNetworkPaths: the network path from the kernel's routing tables
// and events (rtnetlink). The path is satisfied while the kernel routes an
// address of the wide network (a documentation address, which no network of
// the machine's own covers, so that only a route to everywhere answers for
// it) over a link that is up and running (IFF_UP with IFF_RUNNING). The
// kernel's own lookup answers, as for any connection: the routing rules and
// every table they pick count (a full-tunnel VPN's table, policy routing),
// a route over a link merely up (a container bridge, a virtual machine's
// network) does not. IPv4 or IPv6 will do.
//
// Each watch has its own socket and thread and listens to link, address,
// route and rule events; the updates run on that thread. A status watch
// reads the status at its start and after every batch of events and reports
// it when it changed; a change watch reports every batch. A socket that
// cannot be opened leaves the watch inactive (an inactive subscription)
// after one system log line.
// Thread-safe.

#include <memory>
#include <string>

#include "platform/network_paths.h"
#include "platform/system_log.h"

namespace platform::native {

class RtnetlinkNetworkPaths final : public NetworkPaths {
 public:
  struct Options {
    std::string applicationName;
    std::shared_ptr<SystemLog> log;  // may be null
  };

  explicit RtnetlinkNetworkPaths(Options options) : options_(std::move(options)) {}

  NetworkPathStatus status() override { return currentStatus(); }
  Subscription watch(std::function<void(NetworkPathStatus)> update) override;
  Subscription watchChanges(std::function<void()> changed) override;

  // The status the calling thread's network namespace gives now;
  // unsatisfied when the kernel cannot be asked.
  static NetworkPathStatus currentStatus();

 private:
  Subscription startWatch(std::function<void()> batch, bool atStart);

  Options options_;
};

}  // namespace platform::native
