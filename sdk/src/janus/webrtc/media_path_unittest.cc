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

#include "janus/signaling/sdp.h"
#include "janus/signaling/testing/janus_server_testutil.h"
#include "janus/signaling/videoroom_client.h"
#include "janus/webrtc/media_receiver.h"
#include "janus/webrtc/media_sender.h"
#include "janus/webrtc/peer_connection.h"
#include "janus/webrtc/testing/h264_media_testutil.h"
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

using lumo_test::frameHashes;
using lumo_test::JanusServer;
using lumo_test::readAccessUnits;
using lumo_test::TestNetwork;

// One end of the media path: a connection plus the flags and handlers the test waits on or swaps
// while it runs. The connection's callbacks hold a bare pointer to the Leg, so it must stay in
// place and outlive them.
struct Leg {
  std::shared_ptr<PeerConnection> peer;
  std::atomic<bool> up{false};
  std::atomic<bool> down{false};
  // Set by the test while packets may already arrive on the ICE thread.
  std::mutex handlersMutex;
  std::function<void(uint8_t*, int)> rtp;         // guarded by handlersMutex
  std::function<void(const uint8_t*, int)> rtcp;  // guarded by handlersMutex

  // Handlers run with handlersMutex held, so one that calls onRtp or onRtcp on its own Leg would
  // deadlock. Once this returns, the previous handler is no longer running.
  void onRtp(std::function<void(uint8_t*, int)> handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    rtp = std::move(handler);
  }
  void onRtcp(std::function<void(const uint8_t*, int)> handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    rtcp = std::move(handler);
  }

  // Gathers the local candidates but connects nothing: up and down change later, once setRemote
  // has supplied the other side, so waitUp belongs after that call. Packets that arrive while no
  // handler is set are dropped.
  bool open(bool controlling, const std::string& iceInterface, LocalTransport* local,
            std::string* error) {
    PeerConnection::Callbacks callbacks;
    callbacks.connected = [this] { up = true; };
    callbacks.failed = [this](const std::string&) { down = true; };
    callbacks.rtp = [this](uint8_t* p, int n) {
      std::lock_guard<std::mutex> lock(handlersMutex);
      if (rtp) rtp(p, n);
    };
    callbacks.rtcp = [this](const uint8_t* p, int n) {
      std::lock_guard<std::mutex> lock(handlersMutex);
      if (rtcp) rtcp(p, n);
    };
    peer = PeerConnection::create({iceInterface}, controlling, callbacks, error);
    return peer && peer->gather(local, 5000, error);
  }
  // Polls for at most 500 * 10 ms = 5 s and stops early on a failure; a timeout and a failure both
  // give false.
  bool waitUp() {
    for (int i = 0; i < 500 && !up && !down; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return up;
  }
};

// A publisher connection sending the file's pictures through a Janus room
// every 40 ms, and a subscriber connection receiving them; each packet the
// subscriber gets passes `keep` (when set) before its receiver sees it.
class JanusMediaPathTest : public testing::Test {
 protected:
  // A skip or fatal failure here keeps the test body from running, but gtest still calls TearDown,
  // which therefore copes with a feeder never started and peers never created. On success the
  // publisher is already sending when this returns, so a test's subscriber joins a running stream.
  void SetUp() override {
    std::string error;
    network_ = TestNetwork::create(&error);
    if (!network_) GTEST_SKIP() << error;
    janus_ = JanusServer::start(*network_, JanusServer::Options(), &error);
    ASSERT_TRUE(janus_) << error;
    ASSERT_TRUE(lumo_test::makeTestH264(source_, 320, 240, 6));
    units_ = readAccessUnits(source_);
    // 150 units sent 40 ms apart make 6 s of video; the tests' minimum frame counts and the loss
    // 1.5 s into the stream rely on that length.
    ASSERT_EQ(units_.size(), 150u);

    JanusAddress address;
    ASSERT_TRUE(parseJanusAddress(janus_->httpUrl(), &address, &error));
    session_ = JanusSession::connect(address, nullptr, &error);
    ASSERT_TRUE(session_) << error;
    publisher_ = VideoRoomClient::attach(
        session_, [](const nlohmann::json&) {}, &error);
    ASSERT_TRUE(publisher_) << error;
    std::vector<FeedInfo> feeds;
    ASSERT_TRUE(publisher_->create(4, "media", &room_).ok);
    ASSERT_TRUE(publisher_->joinPublisher(room_, "pub", &feed_, &privateId_, &feeds).ok);

    LocalTransport local;
    // The publisher makes the offer and takes the controlling ICE role; the subscriber answers
    // Janus's offer and opens with false.
    ASSERT_TRUE(pubLeg_.open(true, network_->hostInterface(), &local, &error)) << error;
    for (const std::string& c : local.candidates) {
      EXPECT_NE(c.find(network_->hostAddress()), std::string::npos) << "gathered elsewhere: " << c;
    }
    std::string answer;
    // The SSRCs announced here must match those in the SenderConfig below.
    const JanusReply published =
        publisher_->publish(makePublisherOffer(local, 1111, 2222), &answer);
    ASSERT_TRUE(published.ok) << published.error;
    SessionDescription remote;
    ASSERT_TRUE(parseSdp(answer, &remote, &error)) << error;
    ASSERT_TRUE(pubLeg_.peer->setRemote(remote, &error)) << error;
    ASSERT_TRUE(pubLeg_.waitUp()) << "publisher did not connect";
    sender_ = std::make_shared<MediaSender>(pubLeg_.peer, SenderConfig{1111, 2222, 111, 96},
                                            &pubAudio_, &pubVideo_);
    // The lambda keeps its own shared_ptr because sender_ is destroyed before pubLeg_, which holds
    // this handler.
    pubLeg_.onRtcp([sender = sender_](const uint8_t* p, int n) { sender->onRtcp(p, n); });
    feeder_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      for (size_t i = 0; sending_ && i < units_.size(); ++i) {
        sender_->sendVideo(static_cast<uint32_t>(1000 + i * 40), units_[i].data(),
                           units_[i].size());
        // Advancing a fixed schedule, not sleeping 40 ms after each send, keeps the time spent in
        // sendVideo from adding up: unit 149 is due 149 * 40 = 5960 ms after the first.
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
      }
    });
  }

  // The feeder and the periodic tasks use sender_ and receiver_, so both are stopped before the
  // connections close.
  void TearDown() override {
    sending_ = false;
    if (feeder_.joinable()) feeder_.join();
    // The periodic tasks use the fixture: they must have ended before it goes.
    ticking_ = false;
    // Waits up to 3 s, while the slower task looks at ticking_ about once a second. Without a
    // subscriber both counts are 0 and the loop ends at once.
    for (int i = 0; i < 300 && tasksEnded_ < tasksStarted_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(tasksEnded_.load(), tasksStarted_) << "a periodic task is still running";
    if (subLeg_.peer) subLeg_.peer->close();
    if (pubLeg_.peer) pubLeg_.peer->close();
    std::remove(source_.c_str());
  }

  // Joins the room's feed and returns once the subscriber is connected. Janus makes the offer on
  // this side, so the steps are: join, gather, install the handlers, answer, then set the remote.
  // An empty keep lets all packets through.
  void subscribe(std::function<bool(const RtpHeader&)> keep) {
    std::string error;
    subscriber_ = VideoRoomClient::attach(
        session_, [](const nlohmann::json&) {}, &error);
    ASSERT_TRUE(subscriber_) << error;
    std::string offer;
    const JanusReply joined = subscriber_->joinSubscriber(room_, feed_, privateId_, &offer);
    ASSERT_TRUE(joined.ok) << joined.error;
    SessionDescription remoteOffer;
    ASSERT_TRUE(parseSdp(offer, &remoteOffer, &error)) << error;
    LocalTransport subLocal;
    ASSERT_TRUE(subLeg_.open(false, network_->hostInterface(), &subLocal, &error)) << error;
    const SdpMedia* videoMedia = remoteOffer.find("video");
    ASSERT_TRUE(videoMedia);
    ReceiverConfig config;
    config.ownSsrc = 3333;
    // Taken from the offer because the receiver discards packets of a payload type it was not
    // configured with.
    config.videoPayloadType = videoMedia->payloadType;
    receiver_ = std::make_shared<MediaReceiver>(
        subLeg_.peer, config, &subAudio_, &subVideo_,
        [this](const std::vector<uint8_t>& frame, uint32_t, bool key) {
          std::lock_guard<std::mutex> lock(framesMutex_);
          keyFrames_ += key ? 1 : 0;
          // Written out from the first key frame on, as a recorder would.
          if (!received_.empty() || key) received_.push_back(frame);
        },
        nullptr);
    // Installed before the answer goes out, so the first packets already find a receiver. The
    // filter sees RTP only, and a packet whose header does not parse skips it and goes to the
    // receiver.
    subLeg_.onRtp([receiver = receiver_, keep](uint8_t* p, int n) {
      RtpHeader header;
      size_t headerSize = 0;
      if (keep && parseRtpHeader(p, static_cast<size_t>(n), &header, &headerSize) &&
          !keep(header)) {
        return;
      }
      receiver->onRtp(p, n);
    });
    subLeg_.onRtcp([receiver = receiver_](const uint8_t* p, int n) { receiver->onRtcp(p, n); });
    ASSERT_TRUE(subscriber_->start(makeSubscriberAnswer(remoteOffer, subLocal, 3333)).ok);
    ASSERT_TRUE(subLeg_.peer->setRemote(remoteOffer, &error)) << error;
    ASSERT_TRUE(subLeg_.waitUp()) << "subscriber did not connect";
    // Counted before the tasks are registered, so TearDown waits for both. Only the test's thread
    // touches tasksStarted_; tasksEnded_ is atomic because the loop increments it.
    tasksStarted_ += 2;
    // Every tenth tick sends receiver reports, so at this interval they go out about once a
    // second, as often as the sender reports below.
    pubLeg_.peer->loop().every(100, [this] {
      if (!ticking_) return stopTask();
      receiver_->tick();
      return true;
    });
    pubLeg_.peer->loop().every(1000, [this] {
      if (!ticking_) return stopTask();
      sender_->sendReports();
      return true;
    });
  }

  // Returned from a periodic task as its last act: the count tells TearDown that the task no
  // longer touches the fixture, and false ends the repetition.
  bool stopTask() {
    ++tasksEnded_;
    return false;
  }

  // Until the file has been sent, and a little more for the last packets.
  void waitForTheEnd() {
    // After this join the thread is no longer joinable, which is why TearDown asks before joining.
    feeder_.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  const std::string source_ = lumo_test::janusTempPath("source.h264");
  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<JanusServer> janus_;
  std::vector<std::vector<uint8_t>> units_;
  std::shared_ptr<JanusSession> session_;
  std::shared_ptr<VideoRoomClient> publisher_;
  std::shared_ptr<VideoRoomClient> subscriber_;
  uint64_t room_ = 0, feed_ = 0, privateId_ = 0;
  Leg pubLeg_;
  Leg subLeg_;
  MediaCounters pubAudio_, pubVideo_, subAudio_, subVideo_;
  std::shared_ptr<MediaSender> sender_;
  std::shared_ptr<MediaReceiver> receiver_;
  std::atomic<bool> sending_{true};
  std::atomic<bool> ticking_{true};
  int tasksStarted_ = 0;
  std::atomic<int> tasksEnded_{0};
  std::thread feeder_;
  std::mutex framesMutex_;
  std::vector<std::vector<uint8_t>> received_;  // guarded by framesMutex_
  int keyFrames_ = 0;                           // guarded by framesMutex_
};

TEST_F(JanusMediaPathTest, PublishedH264ArrivesAndDecodesToTheSamePictures) {
  subscribe(nullptr);
  waitForTheEnd();

  // The subscriber joins after sending began and misses the start of the file, so a third of the
  // bytes sent is enough.
  EXPECT_GT(subVideo_.bytesReceived(), pubVideo_.bytesSent() / 3);
  EXPECT_GE(sender_->pliCount(), 1) << "Janus asks a new subscriber's publisher for a key frame";
  // Waiting for the first key frame sends no PLI from the receiver, so a count above 0 would mean
  // a broken frame chain.
  EXPECT_EQ(receiver_->plisSent(), 0) << "no frame was lost";
  EXPECT_GT(sender_->rttMs(), -1);
  const std::string receivedPath = lumo_test::janusTempPath("received.h264");
  {
    // Locked because the connection is still open and may deliver a frame while the list is
    // written out.
    std::lock_guard<std::mutex> lock(framesMutex_);
    ASSERT_GE(received_.size(), 50u);
    std::ofstream file(receivedPath, std::ios::binary);
    for (const auto& f : received_) file.write(reinterpret_cast<const char*>(f.data()), f.size());
  }
  const std::vector<std::string> original = frameHashes(source_);
  const std::vector<std::string> got = frameHashes(receivedPath);
  ASSERT_EQ(original.size(), 150u);
  ASSERT_GE(got.size(), 50u);
  std::printf("sent %lld bytes, received %lld bytes, %zu frames decoded, %d PLI, rtt %d ms\n",
              static_cast<long long>(pubVideo_.bytesSent()),
              static_cast<long long>(subVideo_.bytesReceived()), got.size(), sender_->pliCount(),
              sender_->rttMs());
  // Looks for the received pictures as one unbroken run: a subscriber that joined at picture 30
  // must match from 30 on, and a picture missing or altered in between makes the search fail. An
  // empty list would match anywhere, hence the minimum size asserted above.
  auto at = std::search(original.begin(), original.end(), got.begin(), got.end());
  EXPECT_NE(at, original.end()) << "the received pictures are not a run of the file's";
  std::remove(receivedPath.c_str());
}

// Every copy of one frame's packets (Janus's retransmissions too) is lost
// to the subscriber: it drops the frame and asks for a key frame, which
// Janus passes on to the publisher; the pictures are whole again from the
// next key frame.
TEST_F(JanusMediaPathTest, DroppedFrameAsksThePublisherForAKeyFrameThroughJanus) {
  // Read on the ICE thread by the filter, which may outlive the test body.
  struct Loss {
    // -1 until the stream reaches the frame to lose, so it also tells whether that point came at
    // all.
    std::atomic<int> plisBeforeLoss{-1};
    std::atomic<int64_t> lostPackets{0};
    uint32_t firstTimestamp = 0;  // ICE thread
    bool sawVideo = false;        // ICE thread
  };
  auto loss = std::make_shared<Loss>();
  constexpr uint32_t kLostFrameAfterMs = 1500;  // of the subscriber's first video
  subscribe([loss, sender = sender_](const RtpHeader& header) {
    // Audio timestamps run on another clock and must not set firstTimestamp.
    if (header.payloadType == 111) return true;
    if (!loss->sawVideo) loss->firstTimestamp = header.timestamp;
    loss->sawVideo = true;
    // Unsigned subtraction stays right when the 32-bit timestamp wraps.
    const uint32_t sinceFirst = header.timestamp - loss->firstTimestamp;
    // 1500 ms at 90 ticks each is 135000. Frames 40 ms apart lie 3600 ticks apart, so the window
    // from 135000 to 136800 holds one frame: number 38 after the first, at 136800. Number 37
    // (133200) and number 39 (140400) pass.
    if (sinceFirst < kLostFrameAfterMs * 90) return true;
    // Stored once, before the first packet at or past the mark is dropped or passed on, so the
    // count cannot include a PLI caused by this loss.
    if (loss->plisBeforeLoss < 0) loss->plisBeforeLoss = sender->pliCount();
    if (sinceFirst > kLostFrameAfterMs * 90 + 20 * 90) return true;  // the next frame on
    ++loss->lostPackets;
    return false;
  });
  waitForTheEnd();

  ASSERT_GE(loss->plisBeforeLoss.load(), 0) << "the stream did not reach the lost frame";
  EXPECT_GT(loss->lostPackets.load(), 0);
  EXPECT_GE(receiver_->plisSent(), 1);
  // Joining alone already makes Janus ask for a key frame, so the count has to rise above the one
  // noted before the loss.
  EXPECT_GT(sender_->pliCount(), loss->plisBeforeLoss.load()) << "Janus did not pass the PLI on";
  {
    std::lock_guard<std::mutex> lock(framesMutex_);
    // One key frame starts the received stream; a second is needed for the pictures to recover.
    EXPECT_GE(keyFrames_, 2) << "no key frame after the loss";
  }
  std::printf(
      "lost %lld packets, subscriber sent %lld PLI, publisher got %d (%d before the loss)\n",
      static_cast<long long>(loss->lostPackets.load()),
      static_cast<long long>(receiver_->plisSent()), sender_->pliCount(),
      loss->plisBeforeLoss.load());
}

}  // namespace
}  // namespace janus
}  // namespace lumo
