// JanusService against a real Janus: members join a room, publish and
// subscribe, media flows, and what Janus counts agrees with our counters.
#include "janus/service/janus_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "backend/error_detail.h"
#include "janus/service/testing/janus_service_testutil.h"
#include "janus/service/testing/lumobench_run_testutil.h"
#include "janus/signaling/json_fields.h"
#include "janus/signaling/testing/janus_server_testutil.h"
#include "janus/webrtc/testing/h264_media_testutil.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace janus {
namespace {

using lumo_test::FedSource;
using lumo_test::JanusServer;
using lumo_test::LumobenchRun;
using lumo_test::RecordingMember;
using lumo_test::TestNetwork;
using namespace zarvo::lumo;

class RecordingEngine : public EngineEvents {
 public:
  void scheduleRoomResult(unsigned int, const lumo::Result& result,
                          const std::string& roomId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.push_back({result.code, roomId});
    changed_.notify_all();
  }
  void cancelRoomResult(unsigned int, const lumo::Result&, const std::string&) override {}
  void getRoomResult(unsigned int, const lumo::Result&, const RoomInfo&) override {}
  void usersCountResult(unsigned int, const lumo::Result&, const std::string&, int) override {}
  void mixRecordStarted(unsigned int, const lumo::Result&) override {}
  void mixRecordStopped(unsigned int, const lumo::Result&) override {}

  std::pair<int, std::string> waitScheduled() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !scheduled_.empty(); });
    return scheduled_.empty() ? std::make_pair(-1, std::string()) : scheduled_.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::string>> scheduled_;
};

// Calls step(0), step(1), ... every 40 ms on a thread of its own until it
// returns false; joined by join() or the destructor (also when a test fails).
class Feeder {
 public:
  explicit Feeder(std::function<bool(size_t)> step)
      : thread_([this, step] {
          auto next = std::chrono::steady_clock::now();
          for (size_t i = 0; !stop_ && step(i); ++i) {
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~Feeder() {
    stop_ = true;
    join();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class JanusServiceConcurrencyTest : public ::testing::Test {
 protected:
  // Publisher handles Janus's Admin API lists in the test's room.
  int publisherHandlesInRoom() {
    int handles = 0;
    for (const auto& info : janus_->handleInfos()) {
      const nlohmann::json& plugin = field(info, "plugin_specific");
      if (textField(plugin, "type") == "publisher" &&
          std::to_string(intField(plugin, "room")) == roomId_) {
        ++handles;
      }
    }
    return handles;
  }

  void SetUp() override {
    std::string error;
    network_ = TestNetwork::create(&error);
    if (!network_) GTEST_SKIP() << error;
    janus_ = JanusServer::start(*network_, JanusServer::Options(), &error);
    ASSERT_TRUE(janus_) << error;
    int code = 0;
    service_ = createJanusService(janus_->httpUrl() + "?ice=" + network_->hostInterface(), engine_,
                                  &code, &error);
    ASSERT_TRUE(service_) << error;
    std::promise<int> connected;
    service_->connect("", "", [&](const Result& result) { connected.set_value(result.code); });
    ASSERT_EQ(connected.get_future().get(), kLumoOk);
    service_->scheduleRoom(1, RoomInfo(), 1);
    const auto scheduled = engine_.waitScheduled();
    ASSERT_EQ(scheduled.first, kLumoOk);
    roomId_ = scheduled.second;
  }
  void TearDown() override {
    if (service_) service_->shutdown();
  }

  // Joins through service_, or through via.
  std::shared_ptr<RecordingMember> joinMember(const std::string& userId,
                                              ConferenceService* via = nullptr) {
    auto member = std::make_shared<RecordingMember>(roomId_, userId);
    User user;
    user.userId = userId;
    (via ? via : service_.get())->join(member, user, member->session(), 1);
    EXPECT_EQ(member->waitFor("join"), "join 0") << userId;
    return member;
  }
  // member publishes the camera "cam", fed by the test; null (a failure
  // added) when the publication fails.
  std::shared_ptr<FedSource> publishFedCamera(const std::shared_ptr<RecordingMember>& member) {
    auto source = std::make_shared<FedSource>();
    Camera camera;
    camera.id = "cam";
    service_->publishVideo(member, member->session(), camera, source);
    const std::string published = member->waitFor("publish");
    if (published == "publish 0 cam") return source;
    ADD_FAILURE() << "published: " << published;
    return nullptr;
  }

  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<JanusServer> janus_;
  RecordingEngine engine_;
  std::shared_ptr<ConferenceService> service_;
  std::string roomId_;
};

TEST_F(JanusServiceConcurrencyTest, MembersPublishSubscribeAndJanusCountsTheSameBytes) {
  const std::string source = lumo_test::janusTempPath("service.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 320, 240, 6));
  const auto units = lumo_test::readAccessUnits(source);
  ASSERT_EQ(units.size(), 150u);

  auto alice = joinMember("alice");
  auto bob = joinMember("bob");
  auto carol = joinMember("carol");
  EXPECT_EQ(alice->waitFor("user+ carol"), "user+ carol");
  auto aliceCam = publishFedCamera(alice);
  ASSERT_TRUE(aliceCam);
  service_->setMicrophone(alice, alice->session(), true);
  ASSERT_EQ(alice->waitFor("mic"), "mic 0");

  // Frames and Opus packets at their pace while the others subscribe; carol
  // once bob's pictures flow, so that her key frame request comes while he
  // is watching and must not disturb his pictures.
  auto opus = std::make_shared<std::vector<uint8_t>>(60, 0x5a);
  Feeder feeder([&](size_t i) {
    if (i >= units.size()) return false;
    aliceCam->feed(static_cast<uint32_t>(i * 40), units[i]);
    service_->sendAudio(opus, static_cast<uint32_t>(i * 1920));
    service_->sendAudio(opus, static_cast<uint32_t>(i * 1920 + 960));
    return true;
  });
  for (auto& member : {bob, carol}) {
    ASSERT_EQ(member->waitFor("camera+ alice_cam"), "camera+ alice_cam alice");
    service_->subscribeVideo(member, member->session(), "alice_cam", true);
    EXPECT_EQ(member->waitFor("sub "), "sub 0 alice_cam");
    ASSERT_TRUE(member->waitForFrames("alice_cam", 1));
  }
  feeder.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // reports and late packets

  EXPECT_GE(bob->framesFrom("alice_cam"), 40);
  EXPECT_GE(carol->framesFrom("alice_cam"), 40);
  // What bob received decodes (FFmpeg) to the file's pictures from his
  // first key frame to the last picture, none left out.
  const std::string received = lumo_test::janusTempPath("bob.h264");
  ASSERT_TRUE(lumo_test::writeFile(received, bob->streamFrom("alice_cam")));
  const std::vector<std::string> original = lumo_test::frameHashes(source);
  const std::vector<std::string> got = lumo_test::frameHashes(received);
  std::remove(received.c_str());
  ASSERT_GE(got.size(), 40u);
  ASSERT_LE(got.size(), original.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), original.end() - got.size()))
      << got.size() << " pictures received, not the file's last ones";
  EXPECT_GT(bob->audioCounters().bytesReceived(), 0);
  EXPECT_EQ(alice->users(), 3);

  // Janus sees one publisher and two subscribers, and counts what we count.
  const nlohmann::json infos = janus_->handleInfos();
  int publishers = 0, subscribers = 0;
  int64_t janusIn = 0, janusOut = 0;
  for (const auto& info : infos) {
    const std::string type = textField(field(info, "plugin_specific"), "type");
    int64_t bytes = 0;
    const nlohmann::json& media = field(field(info, "webrtc"), "media");
    for (auto it = media.begin(); media.is_object() && it != media.end(); ++it) {
      if (textField(*it, "type") != "video") continue;
      const nlohmann::json& stats = field(*it, "stats");
      bytes += intField(field(stats, type == "publisher" ? "in" : "out"), "bytes");
    }
    if (type == "publisher" && bytes > 0) {
      ++publishers;
      janusIn += bytes;
    } else if (type == "subscriber" && bytes > 0) {
      ++subscribers;
      janusOut += bytes;
    }
  }
  if (publishers != 1) std::printf("%s\n", infos.dump(1).c_str());
  EXPECT_EQ(publishers, 1);
  EXPECT_EQ(subscribers, 2);
  const int64_t sent = alice->videoCounters().bytesSent();
  const int64_t receivedBytes =
      bob->videoCounters().bytesReceived() + carol->videoCounters().bytesReceived();
  std::printf("video: we sent %lld, Janus got %lld; Janus sent %lld, we got %lld\n",
              static_cast<long long>(sent), static_cast<long long>(janusIn),
              static_cast<long long>(janusOut), static_cast<long long>(receivedBytes));
  EXPECT_NEAR(static_cast<double>(janusIn), static_cast<double>(sent), sent * 0.05);
  EXPECT_NEAR(static_cast<double>(janusOut), static_cast<double>(receivedBytes),
              receivedBytes * 0.05);

  // Leaving is seen by the others; the camera goes with its owner.
  service_->leave(alice, alice->session(), false);
  EXPECT_EQ(bob->waitFor("lost alice_cam"), "lost alice_cam");
  EXPECT_EQ(bob->waitFor("user- alice"), "user- alice");
  std::remove(source.c_str());
}

// A publisher that stops for 2 s: its subscriber, through Janus, sees one
// freeze of about 2 s and every frame with its latency.
TEST_F(JanusServiceConcurrencyTest, APausedPublisherIsOneFreezeAtItsSubscriber) {
  const std::string source = lumo_test::janusTempPath("pause.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 320, 240, 4));
  const auto units = lumo_test::readAccessUnits(source);
  auto alice = joinMember("alice");
  auto bob = joinMember("bob");
  auto cam = publishFedCamera(alice);
  ASSERT_TRUE(cam);
  // Frames 0-49, 2 s without any, then 50-99 (their timestamps go on).
  const size_t kPauseAt = 50;
  const int kPauseSteps = 50;  // of 40 ms
  Feeder feeder([&](size_t i) {
    if (i >= units.size() + kPauseSteps) return false;
    if (i >= kPauseAt && i < kPauseAt + kPauseSteps) return true;
    const size_t unit = i < kPauseAt ? i : i - kPauseSteps;
    return cam->feed(static_cast<uint32_t>(unit * 40), units[unit]) >= 0;
  });
  ASSERT_EQ(bob->waitFor("camera+ alice_cam"), "camera+ alice_cam alice");
  service_->subscribeVideo(bob, bob->session(), "alice_cam", true);
  ASSERT_EQ(bob->waitFor("sub "), "sub 0 alice_cam");
  feeder.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  MediaStats got;
  bob->videoCounters().fill(&got, steadyNowUs());
  const ReceivedVideoStats& seen = got.received;
  std::printf("frames %lld, freezes %d of %lld ms in %lld ms watched, latency p50 %.2f ms\n",
              static_cast<long long>(seen.frames_received), seen.freezes,
              static_cast<long long>(seen.freeze_ms), static_cast<long long>(seen.watched_ms),
              seen.latencyPercentileMs(50));
  EXPECT_GT(seen.frames_received, 60);
  EXPECT_EQ(seen.freezes, 1);
  EXPECT_NEAR(static_cast<double>(seen.freeze_ms), 2040, 200);
  EXPECT_EQ(seen.frame_latency.count(), seen.frames_received);
  std::remove(source.c_str());
}

// Packets lost on the way to the server are asked for again (by Janus from
// the publisher; by the subscriber from Janus, which then forwards the
// publisher's resent packet): the NACK figures show it, and the pictures
// still arrive.
TEST_F(JanusServiceConcurrencyTest, LossIsRepairedByNack) {
  const std::string source = lumo_test::janusTempPath("loss.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 640, 480, 6, 2000));
  const auto units = lumo_test::readAccessUnits(source);
  auto alice = joinMember("alice");
  auto bob = joinMember("bob");
  auto cam = publishFedCamera(alice);
  ASSERT_TRUE(cam);
  Feeder feeder([&](size_t i) { return i < units.size() && cam->feed(i * 40, units[i]) >= 0; });
  ASSERT_EQ(bob->waitFor("camera+ alice_cam"), "camera+ alice_cam alice");
  service_->subscribeVideo(bob, bob->session(), "alice_cam", true);
  ASSERT_EQ(bob->waitFor("sub "), "sub 0 alice_cam");
  ASSERT_TRUE(bob->waitFor("never", 1000).empty());  // connected and flowing
  ASSERT_TRUE(network_->setInboundLoss(5));
  feeder.join();
  network_->setInboundLoss(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  MediaStats publisher, subscriber;
  alice->videoCounters().fill(&publisher, steadyNowUs());
  bob->videoCounters().fill(&subscriber, steadyNowUs());
  std::printf(
      "publisher sent %lld packets, subscriber got %lld; "
      "publisher nack_received %d, subscriber nack_sent %d lost %lld, frames %d\n",
      static_cast<long long>(publisher.packets_sent),
      static_cast<long long>(subscriber.packets_received), publisher.nack_received,
      subscriber.nack_sent, static_cast<long long>(subscriber.packets_lost),
      bob->framesFrom("alice_cam"));
  EXPECT_GT(publisher.nack_received, 0) << "Janus asked the publisher again";
  EXPECT_GT(subscriber.nack_sent, 0) << "the subscriber asked Janus again";
  EXPECT_LT(subscriber.packets_lost, subscriber.packets_received / 50);
  EXPECT_GE(bob->framesFrom("alice_cam"), 100);

  // What Janus's Admin API counted on the publisher's and the subscriber's
  // video: the video packets that reached it, the NACKs it sent the
  // publisher, the packets it sent the subscriber and the NACKs it got.
  int64_t janusGot = 0, janusNacked = 0, janusForwarded = 0, janusNacksIn = 0;
  for (const auto& info : janus_->handleInfos()) {
    const bool publishing = textField(field(info, "plugin_specific"), "type") == "publisher";
    const nlohmann::json& media = field(field(info, "webrtc"), "media");
    for (auto it = media.begin(); media.is_object() && it != media.end(); ++it) {
      if (textField(*it, "type") != "video") continue;
      const nlohmann::json& stats = field(*it, "stats");
      if (publishing) {
        janusGot += intField(field(stats, "in"), "packets");
        janusNacked += intField(field(stats, "out"), "nacks");
      } else {
        janusForwarded += intField(field(stats, "out"), "packets");
        janusNacksIn += intField(field(stats, "in"), "nacks");
      }
    }
  }
  const ReceivedVideoStats& seen = subscriber.received;
  ASSERT_EQ(subscriber.received_streams.size(), 1u);
  const int64_t expected = subscriber.received_streams[0].packets_expected;
  const int64_t dropped = publisher.packets_sent - janusGot;  // on the way in, resends too
  std::printf(
      "Janus: got %lld of %lld video packets, NACKed the publisher %lld times, forwarded %lld, "
      "got %lld NACKs; subscriber NACKed %lld, missed %lld of %lld (%.2f%%), lost %lld (%.2f%%), "
      "%lld frames, latency p50 %.2f ms\n",
      static_cast<long long>(janusGot), static_cast<long long>(publisher.packets_sent),
      static_cast<long long>(janusNacked), static_cast<long long>(janusForwarded),
      static_cast<long long>(janusNacksIn), static_cast<long long>(seen.packets_nacked),
      static_cast<long long>(seen.packets_missed), static_cast<long long>(expected),
      seen.missed_percent, static_cast<long long>(subscriber.packets_lost), seen.lost_percent,
      static_cast<long long>(seen.frames_received), seen.latencyPercentileMs(50));
  // Janus counts NACKed sequence numbers, we count NACK messages.
  EXPECT_GT(publisher.nack_received, 0);
  EXPECT_LE(publisher.nack_received, janusNacked);
  EXPECT_EQ(subscriber.packets_received, janusForwarded);
  // Every packet dropped on the way in was NACKed by Janus, and missing in
  // the forwarded stream unless it was a resend (about 5% of them).
  const int64_t slack = std::max<int64_t>(3, dropped / 5);
  EXPECT_GT(dropped, 0);
  EXPECT_LE(seen.packets_missed, dropped);
  EXPECT_GE(seen.packets_missed, dropped - slack);
  // Janus NACKs each packet it misses; a resend lost again is NACKed again
  // or given up, so the two counts differ by the lost resends at most.
  EXPECT_NEAR(static_cast<double>(janusNacked), static_cast<double>(dropped),
              static_cast<double>(slack));
  EXPECT_NEAR(seen.missed_percent, 100.0 * dropped / expected, 100.0 * slack / expected);
  // The subscriber's NACKs cross the lossy way: Janus gets most of them.
  EXPECT_GE(seen.packets_nacked, seen.packets_missed);
  EXPECT_LE(janusNacksIn, seen.packets_nacked);
  EXPECT_GE(janusNacksIn, seen.packets_nacked * 8 / 10);
  EXPECT_NEAR(seen.lost_percent, 100.0 * subscriber.packets_lost / expected, 1e-9);
  // Each complete frame was recognised as one the publisher sent.
  EXPECT_GE(seen.frames_received, bob->framesFrom("alice_cam") - 1);
  EXPECT_EQ(seen.frame_latency.count(), seen.frames_received);
  // Most frames lost nothing (a frame that waited for a resend, or two, is
  // as late as the resends).
  EXPECT_LT(seen.latencyPercentileMs(50), 50);
  std::remove(source.c_str());
}

TEST_F(JanusServiceConcurrencyTest, KilledServerGivesEveryMemberUp) {
  auto alice = joinMember("alice");
  auto bob = joinMember("bob");
  janus_->kill();
  // A request after the loss, or the event poll, notices it: every member
  // is told it reconnects, and given up once the reconnections have failed.
  service_->subscribeVideo(alice, alice->session(), "nobody_cam", true);
  EXPECT_EQ(alice->waitFor("status 1"), "status 1");
  EXPECT_EQ(bob->waitFor("status 1"), "status 1");
  EXPECT_EQ(alice->waitFor("status 3", 20000), "status 3");
  EXPECT_EQ(bob->waitFor("status 3", 20000), "status 3");
  EXPECT_EQ(alice->waitFor("status 2", 0), "") << "reconnected to a dead server";
}

// Members leave, one every few ticks, while the media clock on the ICE loop
// goes through the members each tick and reads whether each is still in (a
// flag written on the member's lane): under ThreadSanitizer, leaving and
// the clock's reads must not race.
TEST_F(JanusServiceConcurrencyTest, MembersLeaveWhileTheMediaClockReadsThem) {
  std::vector<std::shared_ptr<RecordingMember>> members;
  for (int i = 0; i < 4; ++i) members.push_back(joinMember("m" + std::to_string(i)));
  // Publishing (a microphone each), so that the others are told of a leave.
  for (auto& member : members) service_->setMicrophone(member, member->session(), true);
  for (auto& member : members) ASSERT_EQ(member->waitFor("mic"), "mic 0");
  const auto& last = members.back();
  for (size_t i = 0; i + 1 < members.size(); ++i) {
    // Let a few ticks (100 ms apart) read the members as they are.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    service_->leave(members[i], members[i]->session(), false);
    const std::string left = "user- m" + std::to_string(i);
    EXPECT_EQ(last->waitFor(left), left);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // Janus itself has one publisher handle left in the room: the last member's.
  EXPECT_EQ(publisherHandlesInRoom(), 1);
}

// A leave marks the member out on its lane, then asks Janus and waits for
// the answer; each tick of the media clock (ICE loop, every 100 ms) reads
// the mark. A proxy holds every leave request 400 ms, so ticks read the mark
// while the lane waits, with nothing passing between the two threads (the
// members publish nothing: closing a connection would go through the ICE
// loop): under ThreadSanitizer a mark that is no atomic is a race.
TEST_F(JanusServiceConcurrencyTest, TheMediaClockReadsMembersMarkedOutWhileJanusAnswersTheLeave) {
  const std::filesystem::path folder = lumo_test::janusTempPath("slow-leave-proxy");
  std::filesystem::create_directories(folder);
  LumobenchRun proxy(
      folder,
      {std::string(LUMO_SOURCE_DIR) + "/sdk/src/janus/service/testing/janus_http_proxy.py",
       "--hold-leave-ms", "400", "--janus",
       "http://" + network_->serverAddress() + ":" + std::to_string(JanusServer::kHttpPort)},
      "", "/usr/bin/python3");
  const std::string port = proxy.announcedPort();
  ASSERT_FALSE(port.empty()) << "the proxy did not start";
  int code = 0;
  std::string error;
  auto slow = createJanusService("janus://127.0.0.1:" + port + "?ice=" + network_->hostInterface(),
                                 engine_, &code, &error);
  ASSERT_TRUE(slow) << error;
  std::promise<int> connected;
  slow->connect("", "", [&](const Result& result) { connected.set_value(result.code); });
  ASSERT_EQ(connected.get_future().get(), kLumoOk);

  std::vector<std::shared_ptr<RecordingMember>> members;
  for (int i = 0; i < 3; ++i) members.push_back(joinMember("s" + std::to_string(i), slow.get()));
  for (auto& member : members) {
    const auto begin = std::chrono::steady_clock::now();
    slow->leave(member, member->session(), false);
    EXPECT_EQ(member->waitFor("out"), "out");
    // The leave was held: the clock ticked while the member was marked out.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
  }
  // Janus has none of their publisher handles left in the room.
  EXPECT_EQ(publisherHandlesInRoom(), 0);
  slow->shutdown();
}

TEST_F(JanusServiceConcurrencyTest, RefusedJoinsCarryTheirReason) {
  auto stranger = std::make_shared<RecordingMember>("424242", "x");
  User user;
  user.userId = "x";
  service_->join(stranger, user, stranger->session(), 1);
  EXPECT_EQ(stranger->waitFor("join"), "join " + std::to_string(kLumoErrRoomNotFound));
  // The code's text carries Janus's own reason.
  EXPECT_NE(stranger->detailOf("join").find("Janus: No such room"), std::string::npos)
      << stranger->detailOf("join");
  auto notANumber = std::make_shared<RecordingMember>("room-a", "y");
  user.userId = "y";
  service_->join(notANumber, user, notANumber->session(), 2);
  EXPECT_EQ(notANumber->waitFor("join"), "join " + std::to_string(kLumoErrRoomNotFound));
}

}  // namespace
}  // namespace janus
}  // namespace lumo
