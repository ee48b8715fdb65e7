// A route on 127.0.0.1 between two sockets of the test.
#include "janus/webrtc/udp_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// Room for a burst of frames queued at once (the default may drop some).
void enlargeReceiveBuffer(int fd) {
  const int size = 1 << 22;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
}

// A batch of packets of these sizes, each filled with bytes that tell it
// and its offsets apart.
PacketBatch batchOf(const std::vector<size_t>& sizes) {
  PacketBatch batch;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::vector<uint8_t>& packet = batch.add();
    packet.resize(sizes[i]);
    for (size_t b = 0; b < packet.size(); ++b) packet[b] = static_cast<uint8_t>(i * 31 + b);
  }
  return batch;
}

// One datagram as the kernel hands it to a socket with UDP_GRO on: its
// bytes and the segment size it was coalesced or segmented with (0: none).
struct Received {
  std::vector<uint8_t> bytes;
  int segmentSize = 0;
};
Received receiveCoalesced(int fd) {
  Received received;
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 2000) != 1) return received;
  received.bytes.resize(65536);
  iovec vector{received.bytes.data(), received.bytes.size()};
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(fd, &header, 0);
  received.bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
      std::memcpy(&received.segmentSize, CMSG_DATA(c), sizeof(int));
    }
  }
  return received;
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

struct SegmentCase {
  const char* name;
  std::vector<size_t> sizes;
};

std::vector<size_t> repeated(size_t size, size_t count, std::vector<size_t> after = {}) {
  std::vector<size_t> sizes(count, size);
  sizes.insert(sizes.end(), after.begin(), after.end());
  return sizes;
}

class UdpRouteSegmentTest : public ::testing::TestWithParam<SegmentCase> {};

// Whatever runs the batch holds, a plain socket receives exactly the
// packets of the batch, one datagram each, in order.
TEST_P(UdpRouteSegmentTest, ReceiverSeesThePacketsOfPlainSends) {
  sockaddr_in from{}, to{};
  const int sender = boundSocket(&from);
  const int receiver = boundSocket(&to);
  ASSERT_GE(sender, 0);
  ASSERT_GE(receiver, 0);
  enlargeReceiveBuffer(receiver);
  auto route = UdpRoute::create(sender, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(route);
  const PacketBatch batch = batchOf(GetParam().sizes);
  EXPECT_EQ(route->send(batch), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    ASSERT_EQ(receiveOne(receiver), batch[i]) << i;
  }
  pollfd ready{receiver, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 100), 0) << "a datagram more than the batch";
  EXPECT_TRUE(route->segmenting());
  ::close(sender);
  ::close(receiver);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, UdpRouteSegmentTest,
    ::testing::Values(
        // A key frame: a STAP-A, two slices' fragments, each ending shorter.
        SegmentCase{"Frame",
                    [] {
                      std::vector<size_t> sizes{40};
                      for (size_t s : repeated(1222, 20, {700})) sizes.push_back(s);
                      for (size_t s : repeated(1222, 3, {90})) sizes.push_back(s);
                      return sizes;
                    }()},
        SegmentCase{"MoreThanOneMessageHolds", repeated(1222, 150, {1})},
        SegmentCase{"LargerAfterShorter", {500, 1222, 1222, 400, 1222, 1222, 1300}},
        SegmentCase{"Descending", {1222, 900, 600, 300}}, SegmentCase{"Single", {110}}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

// A run leaves as one message the kernel segments (a receiver with UDP_GRO
// gets it whole, with its segment size); where the kernel refuses to
// segment (no UDP checksum on the socket), the same run goes again as
// plain datagrams and the route stays plain.
TEST(UdpRouteTest, SegmentsARunAndFallsBackWhereRefused) {
  const PacketBatch batch = batchOf(repeated(1222, 5, {700}));
  std::vector<uint8_t> whole;
  for (size_t i = 0; i < batch.size(); ++i)
    whole.insert(whole.end(), batch[i].begin(), batch[i].end());
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "segmented");
    sockaddr_in from{}, to{};
    const int sender = boundSocket(&from);
    const int receiver = boundSocket(&to);
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(receiver, SOL_UDP, UDP_GRO, &on, sizeof on), 0);
    if (refused) {
      ASSERT_EQ(setsockopt(sender, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
    }
    auto route = UdpRoute::create(sender, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(route);
    ASSERT_TRUE(route->segmenting());
    EXPECT_EQ(route->send(batch), batch.size());
    EXPECT_EQ(route->segmenting(), !refused);
    if (!refused) {
      const Received run = receiveCoalesced(receiver);
      EXPECT_EQ(run.segmentSize, 1222);
      EXPECT_EQ(run.bytes, whole);
    } else {
      for (size_t i = 0; i < batch.size(); ++i) {
        const Received one = receiveCoalesced(receiver);
        EXPECT_EQ(one.segmentSize, 0) << i;
        ASSERT_EQ(one.bytes, batch[i]) << i;
      }
      // Later batches go plain at once.
      EXPECT_EQ(route->send(batch), batch.size());
      for (size_t i = 0; i < batch.size(); ++i)
        ASSERT_EQ(receiveCoalesced(receiver).bytes, batch[i]);
    }
    ::close(sender);
    ::close(receiver);
  }
}

// A packet the kernel refuses (larger than any datagram) is skipped and
// left out of the count, with its reason; the packets around it still go.
TEST(UdpRouteTest, SkipsAndCountsARefusedPacket) {
  sockaddr_in from{}, to{};
  const int sender = boundSocket(&from);
  const int receiver = boundSocket(&to);
  ASSERT_GE(sender, 0);
  ASSERT_GE(receiver, 0);
  auto route = UdpRoute::create(sender, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(route);
  const PacketBatch batch = batchOf({1222, 1222, 70000, 1222, 300});
  EXPECT_EQ(route->send(batch), batch.size() - 1);
  EXPECT_EQ(route->lastError(), EMSGSIZE);
  for (size_t i : {0, 1, 3, 4}) ASSERT_EQ(receiveOne(receiver), batch[i]) << i;
  ::close(sender);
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
