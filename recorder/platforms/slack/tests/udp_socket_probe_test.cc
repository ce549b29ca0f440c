// The UDP socket probe: the /proc/net/udp tables' rows, and this test
// process's own sockets read back through the real /proc.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "plenum/slack/udp_socket_probe.h"

namespace plenum {
namespace {

TEST(UdpSocketProbeTest, OnlyRowsWithoutAPeerAreUnconnected) {
  const char* kTable =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  123: 00000000:14E9 00000000:0000 07 00000000:00000000 00:00000000 00000000   104        0 17890 2 0000000000000000 0\n"
      "  124: 0100007F:D431 0100007F:0035 01 00000000:00000000 00:00000000 00000000  1000        0 17891 2 0000000000000000 0\n"
      "  125: 0100007F:D432 00000000:0035 01 00000000:00000000 00:00000000 00000000  1000        0 17892 2 0000000000000000 0\n"
      "  126: 00000000:14EA 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 0 2 0000000000000000 0\n"
      "  127: truncated row\n"
      "garbage 00000000:0000 00000000:0000 07 0 0 0 0 0 555\n";
  EXPECT_EQ(parseUnconnectedUdpInodes(kTable), (std::set<std::uint64_t>{17890}));

  const char* kTable6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "    9: 00000000000000000000000000000000:C350 00000000000000000000000000000000:0000 07 00000000:00000000 "
      "00:00000000 00000000  1000        0 40001 2 0000000000000000 0\n"
      "   10: 00000000000000000000000001000000:C351 00000000000000000000000001000000:01BB 01 00000000:00000000 "
      "00:00000000 00000000  1000        0 40002 2 0000000000000000 0";
  EXPECT_EQ(parseUnconnectedUdpInodes(kTable6), (std::set<std::uint64_t>{40001}));
  EXPECT_TRUE(parseUnconnectedUdpInodes("").empty());
}

TEST(UdpSocketProbeTest, FindsThisProcesssBoundSocketUntilItConnects) {
  auto probe = makeProcUdpSocketProbe();
  base::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(udp.isValid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(udp.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto held = probe->holdsUnconnectedUdpSocket({::getpid()});
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_TRUE(*held);

  address.sin_port = htons(9);
  ASSERT_EQ(::connect(udp.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  held = probe->holdsUnconnectedUdpSocket({::getpid()});
  ASSERT_TRUE(held.ok());
  EXPECT_FALSE(*held);

  EXPECT_FALSE(*probe->holdsUnconnectedUdpSocket({}));
  // A process that is gone cannot be read: a failure, not "no socket".
  auto gone = probe->holdsUnconnectedUdpSocket({0x7ffffff0});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().code, "udp.unreadable");
}

}  // namespace
}  // namespace plenum
