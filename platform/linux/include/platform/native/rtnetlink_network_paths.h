#pragma once
// RtnetlinkNetworkPaths: the network path from the kernel's routing events
// (rtnetlink). The path is satisfied while the main routing table has a
// default route (IPv4 or IPv6) whose output link is up and running (IFF_UP
// with IFF_RUNNING): a usable route out, not merely some link that is up (a
// container bridge or a virtual machine's network stays up when the real
// link goes down). Each watch reads the routes and links at its start, then
// again at every link, address or route event, and reports the status when
// it changes; it has its own socket and thread, and the updates run on that
// thread.
//
// A socket that cannot be opened leaves the watch inert after one system
// log line. Thread-safe.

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

  Subscription watch(std::function<void(NetworkPathStatus)> update) override;

  // The status the current routes and links give (a fresh dump);
  // unsatisfied when they cannot be read.
  static NetworkPathStatus currentStatus();

 private:
  Options options_;
};

}  // namespace platform::native
