#pragma once
// UdpSocketProbe: whether a set of processes holds a UDP socket that is not
// connected to a peer (a socket that takes datagrams from anyone, as a call's
// media socket does). On Linux it matches the socket inodes among a
// process's open descriptors (<proc>/<pid>/fd, links "socket:[inode]") with
// the rows of that process's UDP tables (<proc>/<pid>/net/udp and udp6)
// whose remote address is unset.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace plenum {

// The inodes of the rows of a /proc/net/udp or udp6 table whose remote
// address and port are all zero. The header and malformed rows are skipped.
std::set<std::uint64_t> parseUnconnectedUdpInodes(std::string_view table);

class UdpSocketProbe {
 public:
  virtual ~UdpSocketProbe() = default;
  // True when one of `pids` holds an unconnected UDP socket; false for no
  // pids. A failure when none of the processes could be read.
  virtual base::Result<bool> holdsUnconnectedUdpSocket(const std::vector<int>& pids) = 0;
};

// Reads the process folders under `procRoot`. Thread-safe.
std::shared_ptr<UdpSocketProbe> makeProcUdpSocketProbe(std::filesystem::path procRoot = "/proc");

}  // namespace plenum
