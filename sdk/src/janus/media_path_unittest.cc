// Real WebRTC media through a real Janus: a publisher connection sends an
// H.264 file, a subscriber connection receives it; FFmpeg decodes what
// arrived to the same pictures as the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "janus/h264_media_testutil.h"
#include "janus/janus_server_testutil.h"
#include "janus/media_receiver.h"
#include "janus/media_sender.h"
#include "janus/peer_connection.h"
#include "janus/sdp.h"
#include "janus/videoroom_client.h"
#include "rtp/h264_packetizer.h"

namespace lumo {
namespace janus {
namespace {

using lumo_test::frameHashes;
using lumo_test::JanusServer;
using lumo_test::readAccessUnits;
using lumo_test::TestNetwork;

// One end of a WebRTC connection. The callbacks given to the peer capture this, so the Leg must
// outlive their use. Packets that arrive before the test sets a handler are dropped.
struct Leg {
  std::shared_ptr<PeerConnection> peer;
  std::atomic<bool> up{false};
  std::atomic<bool> down{false};
  // Set by the test while packets may already arrive on the ICE thread.
  std::mutex handlersMutex;
  std::function<void(uint8_t*, int)> rtp;         // guarded by handlersMutex
  std::function<void(const uint8_t*, int)> rtcp;  // guarded by handlersMutex

  void onRtp(std::function<void(uint8_t*, int)> handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    rtp = std::move(handler);
  }
  void onRtcp(std::function<void(const uint8_t*, int)> handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    rtcp = std::move(handler);
  }

  // Gathers local candidates on the one given interface, within 5000 ms. The transport it fills in
  // goes into the offer or answer, so this has to come before the SDP is made.
  bool open(bool controlling, const std::string& iceInterface, LocalTransport* local,
            std::string* error) {
    PeerConnection::Callbacks callbacks;
    callbacks.connected = [this] { up = true; };
    callbacks.failed = [this](const std::string&) { down = true; };
    callbacks.rtp = [this](uint8_t* p, int n) {
      std::lock_guard<std::mutex> lock(handlersMutex);
      // The handler runs with the mutex held, so replacing it waits for a running call to end. A
      // handler must not set handlers on its own Leg, as that would deadlock.
      if (rtp) rtp(p, n);
    };
    callbacks.rtcp = [this](const uint8_t* p, int n) {
      std::lock_guard<std::mutex> lock(handlersMutex);
      if (rtcp) rtcp(p, n);
    };
    peer = PeerConnection::create({iceInterface}, controlling, callbacks, error);
    return peer && peer->gather(local, 5000, error);
  }
  // Polls 500 times at 10 ms, about five seconds, and stops early on failure, in which case up is
  // still false.
  bool waitUp() {
    for (int i = 0; i < 500 && !up && !down; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return up;
  }
};

// The publisher is connected and already sending before the subscriber joins, so the subscriber
// enters mid-stream and depends on a new key frame. The received frames are written to a file,
// decoded, and compared with the source by picture hashes.
TEST(JanusMediaPathTest, PublishedH264ArrivesAndDecodesToTheSamePictures) {
  std::string error;
  auto network = TestNetwork::create(&error);
  // A machine that cannot set up the test network skips the test instead of failing it.
  if (!network) GTEST_SKIP() << error;
  auto janus = JanusServer::start(*network, JanusServer::Options(), &error);
  ASSERT_TRUE(janus) << error;
  const std::string source = lumo_test::janusTempPath("source.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 320, 240, 6));
  const auto units = readAccessUnits(source);
  ASSERT_EQ(units.size(), 150u);

  JanusAddress address;
  ASSERT_TRUE(parseJanusAddress(janus->httpUrl(), &address, &error));
  auto session = JanusSession::connect(address, nullptr, &error);
  ASSERT_TRUE(session) << error;
  auto publisher = VideoRoomClient::attach(
      session, [](const nlohmann::json&) {}, &error);
  ASSERT_TRUE(publisher) << error;
  uint64_t room = 0, feed = 0, privateId = 0;
  std::vector<FeedInfo> feeds;
  ASSERT_TRUE(publisher->create(4, "media", &room).ok);
  // The feed and private id filled in here are what the subscriber later joins with.
  ASSERT_TRUE(publisher->joinPublisher(room, "pub", &feed, &privateId, &feeds).ok);

  Leg pubLeg;
  LocalTransport local;
  ASSERT_TRUE(pubLeg.open(true, network->hostInterface(), &local, &error)) << error;
  // Candidates on another address could let media bypass the test network, so each must name the
  // host's address on it.
  for (const std::string& c : local.candidates) {
    EXPECT_NE(c.find(network->hostAddress()), std::string::npos) << "gathered elsewhere: " << c;
  }
  std::string answer;
  // The SSRCs 1111 and 2222 announced in the offer must match those in the sender's config below,
  // or the packets would not belong to the negotiated streams.
  const JanusReply published = publisher->publish(makePublisherOffer(local, 1111, 2222), &answer);
  ASSERT_TRUE(published.ok) << published.error;
  SessionDescription remote;
  ASSERT_TRUE(parseSdp(answer, &remote, &error)) << error;
  ASSERT_TRUE(pubLeg.peer->setRemote(remote, &error)) << error;
  ASSERT_TRUE(pubLeg.waitUp()) << "publisher did not connect";
  MediaCounters pubAudio, pubVideo;
  MediaSender sender(pubLeg.peer, SenderConfig{1111, 2222, 111, 96}, &pubAudio, &pubVideo);
  pubLeg.onRtcp([&](const uint8_t* p, int n) { sender.onRtcp(p, n); });

  std::atomic<bool> sending{true};
  std::thread feeder([&] {
    // The next time is advanced from the schedule and not from the current time, so a late wake-up
    // does not add up. 150 units at 40 ms take six seconds.
    auto next = std::chrono::steady_clock::now();
    for (size_t i = 0; sending && i < units.size(); ++i) {
      sender.sendVideo(static_cast<uint32_t>(1000 + i * 40), units[i].data(), units[i].size());
      next += std::chrono::milliseconds(40);
      std::this_thread::sleep_until(next);
    }
  });

  auto subscriber = VideoRoomClient::attach(
      session, [](const nlohmann::json&) {}, &error);
  ASSERT_TRUE(subscriber) << error;
  std::string offer;
  const JanusReply joined = subscriber->joinSubscriber(room, feed, privateId, &offer);
  ASSERT_TRUE(joined.ok) << joined.error;
  SessionDescription remoteOffer;
  ASSERT_TRUE(parseSdp(offer, &remoteOffer, &error)) << error;
  Leg subLeg;
  LocalTransport subLocal;
  // The roles are reversed here: Janus makes the offer and this side answers, so the connection is
  // opened as the controlled one.
  ASSERT_TRUE(subLeg.open(false, network->hostInterface(), &subLocal, &error)) << error;
  const SdpMedia* videoMedia = remoteOffer.find("video");
  ASSERT_TRUE(videoMedia);
  MediaCounters subAudio, subVideo;
  std::mutex framesMutex;
  std::vector<std::vector<uint8_t>> received;
  ReceiverConfig config;
  config.ownSsrc = 3333;
  // Taken from Janus's offer, since the number is the offerer's choice and need not equal the
  // publisher's 96.
  config.videoPayloadType = videoMedia->payloadType;
  MediaReceiver receiver(
      subLeg.peer, config, &subAudio, &subVideo,
      [&](const std::vector<uint8_t>& frame, uint32_t, bool key) {
        std::lock_guard<std::mutex> lock(framesMutex);
        // Written out from the first key frame on, as a recorder would.
        if (!received.empty() || key) received.push_back(frame);
      },
      nullptr);
  // Both handlers are in place before the answer is sent, so that the first packets, which may
  // hold the key frame, are not dropped.
  subLeg.onRtp([&](uint8_t* p, int n) { receiver.onRtp(p, n); });
  subLeg.onRtcp([&](const uint8_t* p, int n) { receiver.onRtcp(p, n); });
  ASSERT_TRUE(subscriber->start(makeSubscriberAnswer(remoteOffer, subLocal, 3333)).ok);
  ASSERT_TRUE(subLeg.peer->setRemote(remoteOffer, &error)) << error;
  ASSERT_TRUE(subLeg.waitUp()) << "subscriber did not connect";
  std::atomic<bool> ticking{true};
  // Both timers run on the publisher's loop, the receiver's included. After ticking is cleared
  // they return before touching the receiver or the sender.
  pubLeg.peer->loop().every(100, [&] {
    if (!ticking) return false;
    receiver.tick();
    return true;
  });
  // Janus can refer to a sender report only after getting one, and the round-trip time checked
  // below is computed from that reference.
  pubLeg.peer->loop().every(1000, [&] {
    if (!ticking) return false;
    sender.sendReports();
    return true;
  });
  feeder.join();
  // Leaves time for packets still on the way and for late retransmissions.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ticking = false;

  // The bound is loose because the subscriber misses what was sent before it joined.
  EXPECT_GT(subVideo.bytesReceived(), pubVideo.bytesSent() / 3);
  EXPECT_GE(sender.pliCount(), 1) << "Janus asks a new subscriber's publisher for a key frame";
  EXPECT_GT(sender.rttMs(), -1);
  const std::string receivedPath = lumo_test::janusTempPath("received.h264");
  {
    std::lock_guard<std::mutex> lock(framesMutex);
    // Fifty frames are two seconds of the six, which leaves room for the late start.
    ASSERT_GE(received.size(), 50u);
    std::ofstream file(receivedPath, std::ios::binary);
    for (const auto& f : received) file.write(reinterpret_cast<const char*>(f.data()), f.size());
  }
  const std::vector<std::string> original = frameHashes(source);
  const std::vector<std::string> got = frameHashes(receivedPath);
  ASSERT_EQ(original.size(), 150u);
  ASSERT_GE(got.size(), 50u);
  std::printf("sent %lld bytes, received %lld bytes, %zu frames decoded, %d PLI, rtt %d ms\n",
              static_cast<long long>(pubVideo.bytesSent()),
              static_cast<long long>(subVideo.bytesReceived()), got.size(), sender.pliCount(),
              sender.rttMs());
  // The received hashes must appear as one unbroken run. If the subscriber got the last 120
  // pictures, the match starts at index 30; one lost or damaged picture in between makes the
  // search fail. The minimum count above matters, as an empty list would match at the start.
  auto at = std::search(original.begin(), original.end(), got.begin(), got.end());
  EXPECT_NE(at, original.end()) << "the received pictures are not a run of the file's";
  // Closed while the sender, the receiver and the variables their handlers capture still exist.
  subLeg.peer->close();
  pubLeg.peer->close();
  std::remove(source.c_str());
  std::remove(receivedPath.c_str());
}

}  // namespace
}  // namespace janus
}  // namespace lumo
