// The signalling against a stand-in Janus that answers in hostile ways:
// every case ends in a clear error within seconds, having read a bounded
// amount, and nothing throws or aborts.
#include <gtest/gtest.h>

#include <chrono>

#include "janus/signaling/janus_session.h"
#include "janus/signaling/janus_transport.h"
#include "janus/signaling/sdp.h"
#include "janus/signaling/testing/fake_janus_testutil.h"
#include "janus/signaling/videoroom_client.h"

namespace lumo {
namespace janus {
namespace {

using lumo_test::FakeJanus;
using Clock = std::chrono::steady_clock;

constexpr auto kClearErrorWithin = std::chrono::seconds(8);
// What an abandoned 50 MB answer may still have pushed into the sockets'
// buffers before the client hung up.
constexpr long kMaxBytesTaken = 16 << 20;

std::unique_ptr<FakeJanus> startFake(const std::string& mode) {
  std::string error;
  auto fake = FakeJanus::start({"--mode", mode}, &error);
  EXPECT_TRUE(fake) << error;
  return fake;
}

std::shared_ptr<JanusSession> connectTo(const std::string& url, std::string* error) {
  JanusAddress address;
  if (!parseJanusAddress(url, &address, error)) return nullptr;
  return JanusSession::connect(address, nullptr, error);
}

// Answers too large for memory: the connection is refused as soon as the
// cap is passed.
TEST(HostileAnswersTest, OversizedAnswersAreRefused) {
  const struct {
    const char* mode;
    bool websocket;
  } cases[] = {
      {"huge-length", false},   // 50 MB announced by Content-Length
      {"huge-stream", false},   // 50 MB ended by closing the connection
      {"endless-ws", true},     // WebSocket fragments that never end
      {"huge-ws-frame", true},  // one WebSocket frame of 50 MB
  };
  for (const auto& c : cases) {
    auto fake = startFake(c.mode);
    ASSERT_TRUE(fake);
    const auto start = Clock::now();
    std::string error;
    auto session = connectTo(c.websocket ? fake->wsUrl() : fake->httpUrl(), &error);
    EXPECT_FALSE(session) << c.mode;
    EXPECT_NE(error.find(kAnswerTooLarge), std::string::npos) << c.mode << ": " << error;
    EXPECT_LT(Clock::now() - start, kClearErrorWithin) << c.mode;
    const std::string sent = fake->waitForLine("sent ");
    ASSERT_FALSE(sent.empty()) << c.mode;
    EXPECT_LT(std::stol(sent.substr(5)), kMaxBytesTaken) << c.mode;
  }
}

// JSON nested too deep to copy safely (which once overflowed the stack) is
// not an answer: over HTTP the request fails at once; over WebSocket the
// message is dropped and the request times out.
TEST(HostileAnswersTest, DeeplyNestedAnswersAreRefused) {
  const struct {
    bool websocket;
    const char* expected;
  } cases[] = {
      {false, "not a Janus answer"},
      {true, "no answer from the Janus server to \"info\""},
  };
  for (const auto& c : cases) {
    auto fake = startFake("deep-nesting");
    ASSERT_TRUE(fake);
    std::string error;
    EXPECT_FALSE(connectTo(c.websocket ? fake->wsUrl() : fake->httpUrl(), &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// A server whose answers name other transactions: over HTTP the answer is
// refused at once; over WebSocket it answers nothing, and the time-out says
// what came instead.
TEST(HostileAnswersTest, AnswersToOtherTransactionsAreRefused) {
  const struct {
    bool websocket;
    const char* expected;
  } cases[] = {
      {false, "the server answered another transaction (\"other-lumo"},
      {true, "answers to unknown transactions ignored, the last \"other-lumo"},
  };
  for (const auto& c : cases) {
    auto fake = startFake("wrong-transaction");
    ASSERT_TRUE(fake);
    std::string error;
    // The session is created before the server starts mixing them up.
    auto session = connectTo(c.websocket ? fake->wsUrl() : fake->httpUrl(), &error);
    ASSERT_TRUE(session) << error;
    const auto start = Clock::now();
    const JanusReply reply =
        session->call({{"janus", "attach"}, {"plugin", kVideoRoomPlugin}}, 0, 2000);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find(c.expected), std::string::npos) << reply.error;
    EXPECT_LT(Clock::now() - start, kClearErrorWithin);
  }
}

// The server's session-timeout sets the keep-alive interval only when it is
// a number of seconds one can believe.
TEST(HostileAnswersTest, SessionTimeoutIsRangeChecked) {
  const struct {
    const char* value;
    int keepAliveMs;
  } cases[] = {
      {"9", 3000},
      {"0", 20000},                     // no time-out on the server
      {"2147483648", 20000},            // once overflowed an int
      {"18446744073709551615", 20000},  // the largest unsigned 64-bit value
      {"-30", 20000},
      {"1e300", 20000},
      {"\"60\"", 20000},
      {"3600", 20000},  // keep-alives at least every 20 s
  };
  for (const auto& c : cases) {
    auto fake = startFake(std::string("session-timeout=") + c.value);
    ASSERT_TRUE(fake);
    std::string error;
    auto session = connectTo(fake->httpUrl(), &error);
    ASSERT_TRUE(session) << c.value << ": " << error;
    EXPECT_EQ(session->keepAliveMs(), c.keepAliveMs) << c.value;
  }
}

// An SDP answer with a number that is not one reaches the caller as the
// parser's error, over either transport.
TEST(HostileAnswersTest, GarbageSdpNumbersGiveAnError) {
  for (bool websocket : {false, true}) {
    auto fake = startFake("ssrc=99999999999999999999");
    ASSERT_TRUE(fake);
    std::string error;
    auto session = connectTo(websocket ? fake->wsUrl() : fake->httpUrl(), &error);
    ASSERT_TRUE(session) << error;
    auto client = VideoRoomClient::attach(session, nullptr, &error);
    ASSERT_TRUE(client) << error;
    uint64_t room = 0, feed = 0, privateId = 0;
    std::vector<FeedInfo> publishers;
    ASSERT_TRUE(client->create(2, "hostile", &room).ok);
    ASSERT_TRUE(client->joinPublisher(room, "a", &feed, &privateId, &publishers).ok);
    std::string answer;
    const JanusReply reply = client->publish("v=0\r\n", &answer);
    ASSERT_TRUE(reply.ok) << reply.error;
    SessionDescription sdp;
    EXPECT_FALSE(parseSdp(answer, &sdp, &error));
    EXPECT_NE(error.find("a=ssrc:99999999999999999999"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
