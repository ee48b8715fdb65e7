// The selected pair's reader over real UDP sockets on 127.0.0.1: media from
// the pair's remote is handed on in order, STUN and strangers make it step
// aside without losing the media read with them.
#include "janus/selected_pair_reader.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lumo {
namespace janus {
namespace {

// A loopback UDP socket on a port the system picks: the port is left at zero for bind, and
// getsockname then reads the real one. It is non-blocking, so a receive on an empty socket fails
// at once instead of hanging the test.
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
  // Returns void because ASSERT_EQ needs that. A failure here leaves this function but not the
  // calling test.
  void sendTo(const UdpSocket& to, const std::string& data) const {
    ASSERT_EQ(sendto(fd_, data.data(), data.size(), 0, to.address(), sizeof(sockaddr_in)),
              static_cast<ssize_t>(data.size()));
  }

 private:
  int fd_;
  sockaddr_in address_ = {};
};

// One run of the reader: the datagrams queued beforehand, the result expected from read, the
// payloads expected at the handler in order, and whether the reader is pausing afterwards.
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
// A hex escape takes in any hex digits that follow it, so the text stands in a literal of its own.
const std::string kRtp2 =
    "\x80\x60"
    "two";
const std::string kDtls = "\x16\xfe\xfd";
// The length is given because the zero bytes would otherwise end the string at once. The first
// byte, below 4, is what the reader recognises.
const std::string kStun = std::string("\x00\x01\x00\x00", 4) + "\x21\x12\xa4\x42";

class SelectedPairReaderTest : public ::testing::TestWithParam<Case> {};

// All datagrams are sent before the one read. At most three are queued, so they fit in a single
// batch, which is how the cases can show that media read together with STUN or a stranger's packet
// is still handed on.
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
        // Copied, because the reader reuses its buffers.
        handed.emplace_back(reinterpret_cast<char*>(data), size);
      },
      [] { return true; });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(handed, c.handed);
  // The pause lasts half a second, so it is still running when checked right after the read.
  EXPECT_EQ(reader.steppedAside(g_get_monotonic_time()), c.asideAfter);
}

// The stranger's packet has the same bytes as real media, so the sender's address alone decides.
// An empty socket gives kRead and not kLeft: finding nothing is no reason to involve the agent.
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

// Covers the times when read must take nothing: before a pair is selected, on a socket other than
// the selected one, and during a pause.
TEST(SelectedPairReaderLeavesTest, OtherSocketsAndAsideTimesToTheAgent) {
  UdpSocket local, other, remote;
  SelectedPairReader reader;
  int handled = 0;
  const auto count = [&](uint8_t*, unsigned int) { ++handled; };
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }),
            SelectedPairReader::Result::kLeft);  // nothing selected yet
  reader.select(local.fd(), remote.address(), sizeof(sockaddr_in));
  // The sender is the right remote, so only the differing socket explains the kLeft.
  remote.sendTo(other, kRtp1);
  EXPECT_EQ(reader.read(other.fd(), count, [] { return true; }), SelectedPairReader::Result::kLeft);
  remote.sendTo(local, kStun);
  // Queued behind the STUN packet, this one is read in the same batch and is the one the handler
  // counts.
  remote.sendTo(local, kRtp1);
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kRead);
  EXPECT_EQ(handled, 1);
  // Stepped aside: what comes next stays in the socket for libnice.
  remote.sendTo(local, kRtp2);
  EXPECT_EQ(reader.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kLeft);
  char buffer[64];
  // Receiving all five bytes here proves that read left the datagram in the socket.
  EXPECT_EQ(recv(local.fd(), buffer, sizeof buffer, 0), static_cast<ssize_t>(kRtp2.size()));

  // Asked to step aside (the agent's timers ran): the same.
  SelectedPairReader fresh;
  fresh.select(local.fd(), remote.address(), sizeof(sockaddr_in));
  // A new reader is used because the first is still pausing. The socket is empty by now, so
  // without this call read would return kRead.
  fresh.stepAside();
  EXPECT_EQ(fresh.read(local.fd(), count, [] { return true; }), SelectedPairReader::Result::kLeft);
}

}  // namespace
}  // namespace janus
}  // namespace lumo
