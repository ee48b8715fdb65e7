// The selected pair's reader over real UDP sockets on 127.0.0.1: media from
// the pair's remote is handed on in order, STUN and strangers make it step
// aside without losing the media read with them.
#include "janus/webrtc/selected_pair_reader.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumo {
namespace janus {
namespace {

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t size = sizeof address_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &size);
  }
  ~UdpSocket() { close(fd_); }
  int fd() const { return fd_; }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  // The datagrams in one segmented send (the sender's kernel cuts them
  // apart; all but the last of one size).
  void sendSegmented(const UdpSocket& to, const std::vector<std::string>& datagrams) const {
    std::string whole;
    for (const std::string& d : datagrams) whole += d;
    iovec vector{whole.data(), whole.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr header{};
    header.msg_name = const_cast<sockaddr*>(to.address());
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    const uint16_t segment = static_cast<uint16_t>(datagrams.front().size());
    std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
    ASSERT_EQ(sendmsg(fd_, &header, 0), static_cast<ssize_t>(whole.size()));
  }
  void sendTo(const UdpSocket& to, const std::string& data) const {
    ASSERT_EQ(sendto(fd_, data.data(), data.size(), 0, to.address(), sizeof(sockaddr_in)),
              static_cast<ssize_t>(data.size()));
  }

 private:
  int fd_;
  sockaddr_in address_ = {};
};

struct Case {
  const char* name;
  std::vector<std::pair<bool, std::string>> datagrams;  // from the remote?, bytes
  SelectedPairReader::Result result;
  std::vector<std::string> handed;
  bool asideAfter;
};

// RTP starts 0x80, DTLS 0x16, STUN 0x00/0x01.
const std::string kRtp1 =
    "\x80\x60"
    "one";
const std::string kRtp2 =
    "\x80\x60"
    "two";
const std::string kDtls = "\x16\xfe\xfd";
const std::string kStun = std::string("\x00\x01\x00\x00", 4) + "\x21\x12\xa4\x42";

class SelectedPairReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(SelectedPairReaderTest, HandsOnTheRemotesMedia) {
  const Case& c = GetParam();
  UdpSocket local, remote, stranger;
  SelectedPairReader reader;
  reader.select(local.fd(), remote.address(), sizeof(sockaddr_in));
  for (const auto& [fromRemote, data] : c.datagrams) {
    (fromRemote ? remote : stranger).sendTo(local, data);
  }
  std::vector<std::string> handed;
  const auto result = reader.read(
      local.fd(),
      [&](uint8_t* data, unsigned int size) {
        handed.emplace_back(reinterpret_cast<char*>(data), size);
      },
      [] { return true; });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(handed, c.handed);
  EXPECT_EQ(reader.steppedAside(g_get_monotonic_time()), c.asideAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, SelectedPairReaderTest,
    ::testing::Values(Case{"Media",
                           {{true, kRtp1}, {true, kDtls}, {true, kRtp2}},
                           SelectedPairReader::Result::kRead,
                           {kRtp1, kDtls, kRtp2},
                           false},
                      Case{"StunAmongMedia",
                           {{true, kRtp1}, {true, kStun}, {true, kRtp2}},
                           SelectedPairReader::Result::kRead,
                           {kRtp1, kRtp2},
                           true},
                      Case{"Stranger",
                           {{true, kRtp1}, {false, kRtp2}, {true, kRtp2}},
                           SelectedPairReader::Result::kPairStale,
                           {kRtp1, kRtp2},
                           true},
                      Case{"Empty", {}, SelectedPairReader::Result::kRead, {}, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SelectedPairReaderLeavesTest, OtherSocketsAndAsideTimesToTheAgent) {
  UdpSocket local, other, remote;
  SelectedPairReader reader;
  int handled = 0;
  const auto count = [&](uint8_t*, unsigned int) { ++handled; };
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }),
            SelectedPairReader::Result::kLeft);  // nothing selected yet
  reader.select(local.fd(), remote.address(), sizeof(sockaddr_in));
  remote.sendTo(other, kRtp1);
  EXPECT_EQ(reader.read(other.fd(), count, [] { return true; }), SelectedPairReader::Result::kLeft);
  remote.sendTo(local, kStun);
  remote.sendTo(local, kRtp1);
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kRead);
  EXPECT_EQ(handled, 1);
  // Stepped aside: the remote's media is still taken, up to the next STUN
  // message, which stays in the socket for libnice with what follows it.
  EXPECT_TRUE(reader.steppedAside(g_get_monotonic_time()));
  remote.sendTo(local, kRtp2);
  remote.sendTo(local, kStun);
  remote.sendTo(local, kRtp1);
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kLeft);
  EXPECT_EQ(handled, 2);
  char buffer[64];
  EXPECT_EQ(recv(local.fd(), buffer, sizeof buffer, 0), static_cast<ssize_t>(kStun.size()));
  EXPECT_EQ(recv(local.fd(), buffer, sizeof buffer, 0), static_cast<ssize_t>(kRtp1.size()));
  // libnice has the STUN message it waited for: the reader takes the
  // remote's datagrams in batches again, STUN ones too.
  EXPECT_FALSE(reader.steppedAside(g_get_monotonic_time()));
  remote.sendTo(local, kRtp2);
  remote.sendTo(local, kStun);
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kRead);
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(recv(local.fd(), buffer, sizeof buffer, MSG_DONTWAIT), -1);

  // Asked to step aside (the agent's timers ran): a stranger's datagram is
  // left to the agent too. A shorter step aside keeps a longer one.
  SelectedPairReader fresh;
  fresh.select(local.fd(), remote.address(), sizeof(sockaddr_in));
  const int64_t now = g_get_monotonic_time();
  fresh.stepAside(SelectedPairReader::kAfterTimersUs);
  EXPECT_TRUE(fresh.steppedAside(now + SelectedPairReader::kAfterTimersUs / 2));
  EXPECT_FALSE(fresh.steppedAside(now + 2 * SelectedPairReader::kAfterTimersUs));
  fresh.stepAside();
  fresh.stepAside(SelectedPairReader::kAfterTimersUs);
  EXPECT_TRUE(fresh.steppedAside(now + 2 * SelectedPairReader::kAfterTimersUs));
  other.sendTo(local, kRtp1);
  EXPECT_EQ(fresh.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kLeft);
  EXPECT_EQ(recv(local.fd(), buffer, sizeof buffer, 0), static_cast<ssize_t>(kRtp1.size()));
  EXPECT_EQ(handled, 3);
}

// RTP-like datagrams: 0x80, then bytes that tell them apart.
std::vector<std::string> burst(size_t size, size_t count, size_t lastSize, char tag) {
  std::vector<std::string> datagrams;
  for (size_t i = 0; i < count; ++i) {
    std::string d(i + 1 == count ? lastSize : size, '\0');
    for (size_t b = 0; b < d.size(); ++b) d[b] = static_cast<char>(tag + i * 7 + b);
    d[0] = '\x80';
    datagrams.push_back(d);
  }
  return datagrams;
}

bool kernelCoalesces() {
  UdpSocket probe;
  const int on = 1;
  return setsockopt(probe.fd(), SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

// A burst the sending kernel keeps whole reaches the reader as one coalesced
// buffer: it hands on each datagram of it, as it hands on plain ones read
// around it. Stepped aside, the socket is left to libnice with coalescing
// off, so libnice reads the next burst one datagram at a time.
TEST(SelectedPairReaderCoalescingTest, SplitsACoalescedBurstAndStopsForTheAgent) {
  if (!kernelCoalesces()) GTEST_SKIP() << "the kernel has no UDP_GRO";
  UdpSocket local, remote;
  SelectedPairReader reader;
  reader.select(local.fd(), remote.address(), sizeof(sockaddr_in));
  EXPECT_TRUE(reader.coalescing());
  const std::vector<std::string> first = burst(1222, 9, 500, 'a');
  const std::vector<std::string> second = burst(300, 4, 300, 'q');
  remote.sendTo(local, kRtp1);
  remote.sendSegmented(local, first);
  remote.sendSegmented(local, second);
  remote.sendTo(local, kRtp2);
  std::vector<std::string> expected{kRtp1};
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  expected.push_back(kRtp2);
  std::vector<std::string> handed;
  EXPECT_EQ(reader.read(
                local.fd(),
                [&](uint8_t* data, unsigned int size) {
                  handed.emplace_back(reinterpret_cast<char*>(data), size);
                },
                [] { return true; }),
            SelectedPairReader::Result::kRead);
  EXPECT_EQ(handed, expected);

  reader.stepAside();
  EXPECT_FALSE(reader.coalescing());
  remote.sendSegmented(local, first);
  for (const std::string& datagram : first) {
    char buffer[2048];
    ASSERT_EQ(recv(local.fd(), buffer, sizeof buffer, 0), static_cast<ssize_t>(datagram.size()));
    EXPECT_EQ(std::string(buffer, datagram.size()), datagram);
  }
  reader.clear();
  EXPECT_FALSE(reader.coalescing());
}

}  // namespace
}  // namespace janus
}  // namespace lumo
