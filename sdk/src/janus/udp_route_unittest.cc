// A route on 127.0.0.1 between two sockets of the test.
#include "janus/udp_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace lumo {
namespace janus {
namespace {

// A UDP socket on 127.0.0.1, on a port the system picks.
int boundSocket(sockaddr_in* address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof *address;
  if (bind(fd, reinterpret_cast<sockaddr*>(address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<uint8_t> receiveOne(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 2000) != 1) return {};
  std::vector<uint8_t> buffer(2048);
  const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return buffer;
}

// More packets than one system call takes, of several sizes, arrive in
// order and whole, also after the socket the route was made from is closed.
TEST(UdpRouteTest, SendsEveryPacketOfABatchInOrder) {
  sockaddr_in from{}, to{};
  const int sender = boundSocket(&from);
  const int receiver = boundSocket(&to);
  ASSERT_GE(sender, 0);
  ASSERT_GE(receiver, 0);
  auto route = UdpRoute::create(sender, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(route);
  ::close(sender);

  PacketBatch batch;
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t>& packet = batch.add();
    packet.assign(1 + (i * 37) % 600, static_cast<uint8_t>(i));
  }
  EXPECT_EQ(route->send(batch), batch.size());
  const std::vector<uint8_t> single(1200, 0xa5);
  EXPECT_TRUE(route->send(single.data(), single.size()));
  for (size_t i = 0; i < batch.size(); ++i) {
    ASSERT_EQ(receiveOne(receiver), batch[i]) << i;
  }
  EXPECT_EQ(receiveOne(receiver), single);
  ::close(receiver);
}

TEST(UdpRouteTest, RefusesWhatIsNoUdpPath) {
  sockaddr_in to{};
  const int fd = boundSocket(&to);
  ASSERT_GE(fd, 0);
  sockaddr local{};
  local.sa_family = AF_UNIX;
  EXPECT_FALSE(UdpRoute::create(fd, &local, sizeof local));
  EXPECT_FALSE(UdpRoute::create(-1, reinterpret_cast<sockaddr*>(&to), sizeof to));
  ::close(fd);
}

}  // namespace
}  // namespace janus
}  // namespace lumo
