// A subscriber's receiver that must drop a frame asks its sender for a key
// frame: a publisher connection and a subscriber connection, linked
// directly over the loopback interface, with every copy of one frame's
// packets (NACKed retransmissions too) thrown away on arrival.
#include "janus/webrtc/media_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "janus/signaling/sdp.h"
#include "janus/webrtc/media_sender.h"
#include "janus/webrtc/peer_connection.h"
#include "janus/webrtc/testing/h264_media_testutil.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

struct Leg {
  std::shared_ptr<PeerConnection> peer;
  LocalTransport local;
  std::atomic<bool> up{false};
  std::mutex handlersMutex;
  std::function<void(uint8_t*, int)> rtp;         // guarded by handlersMutex
  std::function<void(const uint8_t*, int)> rtcp;  // guarded by handlersMutex

  bool open(bool controlling, std::string* error) {
    PeerConnection::Callbacks callbacks;
    callbacks.connected = [this] { up = true; };
    callbacks.rtp = [this](uint8_t* p, int n) {
      std::lock_guard<std::mutex> lock(handlersMutex);
      if (rtp) rtp(p, n);
    };
    callbacks.rtcp = [this](const uint8_t* p, int n) {
      std::lock_guard<std::mutex> lock(handlersMutex);
      if (rtcp) rtcp(p, n);
    };
    peer = PeerConnection::create({"127.0.0.1"}, controlling, callbacks, error);
    return peer && peer->gather(&local, 5000, error);
  }
};

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs && !done(); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(MediaReceiverKeyFrameRequestTest, DroppedFrameSendsRateLimitedPliUntilKeyFrame) {
  const std::string source = lumo_test::janusTempPath("pli-source.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 160, 120, 2));  // key frames at 0 and 25
  const auto units = lumo_test::readAccessUnits(source);
  std::remove(source.c_str());
  ASSERT_EQ(units.size(), 50u);

  std::string error;
  Leg pub, sub;
  ASSERT_TRUE(pub.open(true, &error)) << error;
  ASSERT_TRUE(sub.open(false, &error)) << error;
  SessionDescription offer, answer;
  ASSERT_TRUE(parseSdp(makePublisherOffer(pub.local, 1111, 2222), &offer, &error)) << error;
  ASSERT_TRUE(parseSdp(makeSubscriberAnswer(offer, sub.local, 3333), &answer, &error)) << error;
  ASSERT_TRUE(pub.peer->setRemote(answer, &error)) << error;
  ASSERT_TRUE(sub.peer->setRemote(offer, &error)) << error;
  ASSERT_TRUE(waitFor([&] { return pub.up && sub.up; }, 10000)) << "no connection over loopback";

  MediaCounters pubAudio, pubVideo, subAudio, subVideo;
  MediaSender sender(pub.peer, SenderConfig{1111, 2222, 111, 96}, &pubAudio, &pubVideo);
  {
    std::lock_guard<std::mutex> lock(pub.handlersMutex);
    pub.rtcp = [&](const uint8_t* p, int n) { sender.onRtcp(p, n); };
  }
  // The receiver's clock moves only when the test says, so that give-up
  // and the PLI interval do not depend on the machine's speed.
  std::atomic<int64_t> now{1'000'000};
  ReceiverConfig config;
  config.ownSsrc = 3333;
  config.nowUs = [&now] { return now.load(); };
  std::atomic<int> keyFrames{0};
  MediaReceiver receiver(
      sub.peer, config, &subAudio, &subVideo,
      [&](const std::vector<uint8_t>&, uint32_t, bool key) { keyFrames += key ? 1 : 0; }, nullptr);
  constexpr uint32_t kLostFrameMs = 5 * 40;  // every copy of the sixth frame's packets
  bool sawFirst = false;                     // ICE thread
  uint32_t firstTimestamp = 0;               // ICE thread
  std::atomic<int64_t> dropped{0};
  {
    std::lock_guard<std::mutex> lock(sub.handlersMutex);
    sub.rtp = [&](uint8_t* p, int n) {
      RtpHeader header;
      size_t headerSize = 0;
      if (parseRtpHeader(p, static_cast<size_t>(n), &header, &headerSize) &&
          header.payloadType == 96) {
        if (!sawFirst) firstTimestamp = header.timestamp;
        sawFirst = true;
        if (header.timestamp - firstTimestamp == kLostFrameMs * 90) {
          ++dropped;
          return;
        }
      }
      receiver.onRtp(p, n);
    };
  }
  // The receiver's 100 ms tick, on its thread, with its clock moved on.
  auto tick = [&](int64_t advanceUs) {
    now += advanceUs;
    sub.peer->loop().runSync([&] { receiver.tick(); });
  };
  auto send = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      ASSERT_EQ(sender.sendVideo(static_cast<uint32_t>(i * 40), units[i].data(), units[i].size()),
                0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };

  // The lost frame and three whole ones behind it: within the jitter
  // buffer's window, so the frame is only late.
  send(0, 9);
  ASSERT_TRUE(waitFor([&] { return receiver.framesReceived() >= 5; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the NACKs answered
  EXPECT_GT(dropped.load(), 0);
  EXPECT_EQ(receiver.plisSent(), 0) << "nothing was dropped yet";
  EXPECT_EQ(receiver.framesReceived(), 5);

  // Once the receiver gives the packets up it drops the frame and asks.
  int ticks = 0;
  while (receiver.plisSent() == 0 && ticks < 20) {
    tick(100'000);
    ++ticks;
  }
  EXPECT_EQ(receiver.plisSent(), 1);
  EXPECT_GE(ticks, 2) << "asked before the NACKs had their chance";
  ASSERT_TRUE(waitFor([&] { return sender.pliCount() >= 1; }, 3000)) << "no PLI reached the sender";
  // Not again within the interval, however many ticks.
  tick(100'000);
  tick(100'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sender.pliCount(), 1);
  // Still no key frame after the interval: asked again.
  tick(100'000);
  EXPECT_EQ(receiver.plisSent(), 2);
  ASSERT_TRUE(waitFor([&] { return sender.pliCount() >= 2; }, 3000));

  // The frames up to the file's next key frame are useless and not asked for
  // again within the interval; from the key frame on the pictures are whole,
  // and no more requests go.
  send(9, 50);
  ASSERT_TRUE(waitFor([&] { return receiver.framesReceived() >= 5 + 25; }, 5000));
  EXPECT_EQ(keyFrames.load(), 2);
  for (int i = 0; i < 10; ++i) tick(100'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(receiver.plisSent(), 2);
  EXPECT_EQ(sender.pliCount(), 2);
  EXPECT_EQ(receiver.framesReceived(), 5 + 25);
  std::printf("dropped %lld packets, %lld PLI sent, %d received\n",
              static_cast<long long>(dropped.load()), static_cast<long long>(receiver.plisSent()),
              sender.pliCount());
  sub.peer->close();
  pub.peer->close();
}

}  // namespace
}  // namespace janus
}  // namespace lumo
