// VideoRoom signalling against a real Janus, over HTTP and over WebSocket.
#include "janus/signaling/videoroom_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "janus/signaling/testing/janus_server_testutil.h"

namespace lumo {
namespace janus {
namespace {

using lumo_test::JanusServer;
using lumo_test::TestNetwork;

// Events of one handle, with waiting.
class Events {
 public:
  // The listener keeps a plain pointer to this object, so the object must outlive the handle. The
  // tests declare Events before the client, which is therefore destroyed first and detaches.
  JanusSession::EventListener listener() {
    return [this](const nlohmann::json& event) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // The first event whose plugin data has member key; null after timeoutMs.
  nlohmann::json waitFor(const std::string& key, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    nlohmann::json found;
    // The predicate runs before the first wait and scans from the oldest event, so one that
    // arrived earlier is found too. Events are never removed: a second call with the same key
    // returns the same one.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& e : events_) {
        if (e.contains("plugindata") && e["plugindata"]["data"].contains(key)) {
          found = e["plugindata"]["data"];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

// Each test gets its own network and server and runs once over HTTP (parameter false) and once
// over WebSocket (true).
class VideoRoomClientTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string error;
    network_ = TestNetwork::create(&error);
    if (!network_) GTEST_SKIP() << error;
    JanusServer::Options options;
    // Short enough for KeepAlivesHoldTheSession to outlast it.
    options.sessionTimeoutS = 3;
    janus_ = JanusServer::start(*network_, options, &error);
    ASSERT_TRUE(janus_) << error;
    ASSERT_TRUE(
        parseJanusAddress(GetParam() ? janus_->wsUrl() : janus_->httpUrl(), &address_, &error))
        << error;
  }

  std::shared_ptr<JanusSession> connect() {
    std::string error;
    auto session = JanusSession::connect(
        address_,
        [this](const std::string& reason) {
          std::lock_guard<std::mutex> lock(lossMutex_);
          lossReason_ = reason;
          lossSeen_.notify_all();
        },
        &error);
    // ASSERT_TRUE needs a function returning void, so this just records the failure and the tests
    // check the pointer again.
    EXPECT_TRUE(session) << error;
    return session;
  }

  // Members are destroyed in reverse order, so the server object goes before the network it was
  // started in.
  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<JanusServer> janus_;
  JanusAddress address_;
  // The reason the session's loss call-back gave, once it has run (it runs
  // on the session's thread after lost() turns true).
  std::string lossReason(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::unique_lock<std::mutex> lock(lossMutex_);
    // With the default wait of 0 ms this just looks at the present state, which lets a test check
    // that no loss was reported.
    lossSeen_.wait_for(lock, wait, [this] { return !lossReason_.empty(); });
    return lossReason_;
  }

  std::mutex lossMutex_;
  std::condition_variable lossSeen_;
  std::string lossReason_;  // guarded by lossMutex_
};

TEST_P(VideoRoomClientTest, RoomLifeAndParticipantEvents) {
  auto session = connect();
  ASSERT_TRUE(session);
  std::string error;
  // Both handles share one session but have a listener each; what b does is observed through a's.
  Events eventsA, eventsB;
  auto a = VideoRoomClient::attach(session, eventsA.listener(), &error);
  ASSERT_TRUE(a) << error;
  auto b = VideoRoomClient::attach(session, eventsB.listener(), &error);
  ASSERT_TRUE(b) << error;

  uint64_t room = 0;
  JanusReply reply = a->create(3, "test room", &room);
  ASSERT_TRUE(reply.ok) << reply.error;
  bool exists = false;
  ASSERT_TRUE(a->exists(room, &exists).ok);
  EXPECT_TRUE(exists);

  uint64_t feedA = 0, privateA = 0, feedB = 0, privateB = 0;
  std::vector<FeedInfo> publishers;
  reply = a->joinPublisher(room, "alice", &feedA, &privateA, &publishers);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_NE(feedA, 0u);
  EXPECT_TRUE(publishers.empty());
  reply = b->joinPublisher(room, "bob", &feedB, &privateB, &publishers);
  ASSERT_TRUE(reply.ok) << reply.error;
  // Janus sends this because create() asked for notify_joining; bob has joined but not published.
  const nlohmann::json joining = eventsA.waitFor("joining");
  ASSERT_FALSE(joining.is_null());
  EXPECT_EQ(joining["joining"]["display"], "bob");

  ASSERT_TRUE(b->leave().ok);
  const nlohmann::json leaving = eventsA.waitFor("leaving");
  ASSERT_FALSE(leaving.is_null());
  // The event carries the feed id that joinPublisher() gave b, not the display name.
  EXPECT_EQ(leaving["leaving"].get<uint64_t>(), feedB);

  ASSERT_TRUE(a->destroy(room).ok);
  ASSERT_TRUE(a->exists(room, &exists).ok);
  EXPECT_FALSE(exists);
  // Leaving and destroying the room must not count as losing the session.
  EXPECT_TRUE(lossReason().empty());
}

// Refusals carry Janus's own error text.
TEST_P(VideoRoomClientTest, RefusalsCarryTheServersText) {
  auto session = connect();
  ASSERT_TRUE(session);
  std::string error;
  Events events;
  auto client = VideoRoomClient::attach(session, events.listener(), &error);
  ASSERT_TRUE(client) << error;
  uint64_t feed = 0, privateId = 0;
  std::vector<FeedInfo> publishers;
  // No room was created in this test, so the id is unknown to the server.
  const JanusReply noRoom = client->joinPublisher(987654, "x", &feed, &privateId, &publishers);
  EXPECT_FALSE(noRoom.ok);
  EXPECT_EQ(noRoom.code, 426);
  EXPECT_NE(noRoom.error.find("No such room"), std::string::npos) << noRoom.error;

  // Sent through the session itself, because VideoRoomClient::attach() has the plugin name fixed.
  const JanusReply badPlugin =
      session->call({{"janus", "attach"}, {"plugin", "janus.plugin.none"}});
  EXPECT_FALSE(badPlugin.ok);
  EXPECT_NE(badPlugin.error.find("No such plugin"), std::string::npos) << badPlugin.error;
}

// Keep-alives hold the session past the server's session time-out (3 s).
TEST_P(VideoRoomClientTest, KeepAlivesHoldTheSession) {
  auto session = connect();
  ASSERT_TRUE(session);
  // Seven seconds cover two whole time-outs of 3 s, so a session without keep-alives would be
  // gone.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  std::string error;
  Events events;
  // Attaching needs the server to know the session still; lost() below is the client's own view.
  EXPECT_TRUE(VideoRoomClient::attach(session, events.listener(), &error)) << error;
  EXPECT_FALSE(session->lost());
}

// A server killed under a session is reported once, quickly.
TEST_P(VideoRoomClientTest, KilledServerIsReported) {
  auto session = connect();
  ASSERT_TRUE(session);
  janus_->kill();
  const auto start = std::chrono::steady_clock::now();
  while (!session->lost() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    // Over HTTP a failing request shows the loss, so the loop makes one each round; over WebSocket
    // the closed socket reports itself.
    if (GetParam() == false) session->call({{"janus", "keepalive"}}, 0, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(session->lost());
  EXPECT_FALSE(lossReason(std::chrono::seconds(5)).empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, VideoRoomClientTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WebSocket" : "Http"; });

struct ConnectCase {
  const char* name;
  // A function, because the server address is known only once the network exists; lambdas without
  // captures convert to it.
  std::string (*address)(const TestNetwork&);
  const char* expected;
};

// Unreachable servers fail within seconds with a clear reason.
TEST(JanusConnectTest, UnreachableServersFailFast) {
  std::string error;
  auto network = TestNetwork::create(&error);
  if (!network) GTEST_SKIP() << error;
  // The network is up but no server was started in it, so a connection to port 9 finds nothing
  // listening.
  const ConnectCase cases[] = {
      {"http wrong port",
       [](const TestNetwork& n) { return "janus://" + n.serverAddress() + ":9"; },
       "Couldn't connect"},
      {"ws wrong port",
       [](const TestNetwork& n) { return "janus+ws://" + n.serverAddress() + ":9"; }, "WebSocket"},
  };
  for (const ConnectCase& c : cases) {
    JanusAddress address;
    ASSERT_TRUE(parseJanusAddress(c.address(*network), &address, &error)) << c.name;
    const auto start = std::chrono::steady_clock::now();
    auto session = JanusSession::connect(address, nullptr, &error);
    EXPECT_FALSE(session) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    // The bound leaves room for the WebSocket transport's own connect limit of 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
