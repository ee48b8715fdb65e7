// A subscriber's receiver that must drop a frame asks its sender for a key
// frame: a publisher connection and a subscriber connection, linked
// directly over the loopback interface, with every copy of one frame's
// packets (NACKed retransmissions too) thrown away on arrival. And a
// receiver flooded with packets of ever new SSRCs keeps only a few streams
// and still assembles the one it subscribed to.
#include "janus/webrtc/media_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/stats.h"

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
  // The requests reach the subscriber's video statistics, not its audio.
  zarvo::lumo::MediaStats videoStats, audioStats;
  subVideo.fill(&videoStats, now.load());
  subAudio.fill(&audioStats, now.load());
  EXPECT_EQ(videoStats.plis_sent, 2);
  EXPECT_EQ(audioStats.plis_sent, 0);
  std::printf("dropped %lld packets, %lld PLI sent, %d received\n",
              static_cast<long long>(dropped.load()), static_cast<long long>(receiver.plisSent()),
              sender.pliCount());
  sub.peer->close();
  pub.peer->close();
}

// An Annex-B access unit: SPS, PPS and an IDR slice, or one other slice,
// with no start code inside.
std::vector<uint8_t> syntheticAccessUnit(bool key, uint8_t seed) {
  std::vector<uint8_t> unit;
  auto nal = [&](uint8_t header, size_t size) {
    unit.insert(unit.end(), {0, 0, 0, 1, header});
    for (size_t i = 1; i < size; ++i) unit.push_back(static_cast<uint8_t>(4 + (seed + i) % 250));
  };
  if (key) {
    nal(0x67, 12);
    nal(0x68, 4);
    nal(0x65, 3000);  // fragmented
  } else {
    nal(0x41, 800);
  }
  return unit;
}

struct FloodCase {
  const char* name;
  bool ssrcsNamed;         // the offer named the server's SSRCs
  int floodPayloadType;    // of the packets on other SSRCs
  size_t streamsExpected;  // tracked at the end
};

class MediaReceiverFloodTest : public ::testing::TestWithParam<FloodCase> {};

// Between every two packets of the subscribed video come 250 of as
// many new SSRCs, on a peer connection never connected (NACKs and reports
// are refused, as before DTLS is done).
TEST_P(MediaReceiverFloodTest, NewSsrcsAreDroppedAndTheSubscribedVideoStillAssembles) {
  const FloodCase& c = GetParam();
  constexpr uint32_t kVideoSsrc = 0x5000;
  constexpr uint32_t kAudioSsrc = 0x6000;
  constexpr size_t kFrames = 10;
  constexpr int kFloodPerPacket = 250;
  std::string error;
  auto peer = PeerConnection::create({"127.0.0.1"}, false, {}, &error);
  ASSERT_TRUE(peer) << error;
  MediaCounters audio, video;
  ReceiverConfig config;
  config.ownSsrc = 3333;
  if (c.ssrcsNamed) {
    config.videoSsrc = kVideoSsrc;
    config.audioSsrc = kAudioSsrc;
  }
  config.nowUs = [] { return int64_t{1'000'000}; };
  std::vector<std::vector<uint8_t>> received;
  MediaReceiver receiver(
      peer, config, &audio, &video,
      [&](const std::vector<uint8_t>& frame, uint32_t, bool) { received.push_back(frame); },
      nullptr);

  std::vector<std::vector<uint8_t>> sent;
  H264Packetizer packetizer(kVideoSsrc, 65000);  // the sequence numbers wrap
  uint32_t floodSsrc = 0x10000;
  int64_t flooded = 0;
  for (size_t f = 0; f < kFrames; ++f) {
    sent.push_back(syntheticAccessUnit(f % 5 == 0, static_cast<uint8_t>(f)));
    MediaBatch batch;
    ASSERT_TRUE(packetizer.packetize(sent[f].data(), sent[f].size(),
                                     static_cast<uint32_t>(f * 3600), &batch));
    for (const RtpPacketRef& ref : batch.packets) {
      std::vector<uint8_t> packet(batch.data(ref), batch.data(ref) + ref.size);
      receiver.onRtp(packet.data(), static_cast<int>(packet.size()));
      for (int i = 0; i < kFloodPerPacket; ++i, ++flooded) {
        // The subscribed packet's first bytes on each: they would break
        // its frame if they reached the jitter buffer.
        std::vector<uint8_t> flood(packet.begin(),
                                   packet.begin() + std::min<size_t>(packet.size(), 40));
        writeRtpHeader(
            RtpHeader{true, static_cast<uint8_t>(c.floodPayloadType),
                      static_cast<uint16_t>(i * 977), static_cast<uint32_t>(i), floodSsrc++},
            flood.data());
        receiver.onRtp(flood.data(), static_cast<int>(flood.size()));
      }
    }
  }
  receiver.tick();

  EXPECT_EQ(receiver.streamCount(), c.streamsExpected);
  EXPECT_LE(receiver.streamCount(), MediaReceiver::kMaxStreams);
  ASSERT_EQ(received.size(), kFrames);
  for (size_t f = 0; f < kFrames; ++f) EXPECT_EQ(received[f], sent[f]) << "frame " << f;

  zarvo::lumo::MediaStats videoStats, audioStats;
  video.fill(&videoStats, 0);
  audio.fill(&audioStats, 0);
  const bool floodIsVideo = c.floodPayloadType == kH264PayloadType;
  const int64_t tracked = static_cast<int64_t>(c.streamsExpected) - 1;  // besides the video
  const zarvo::lumo::MediaStats& floodStats = floodIsVideo ? videoStats : audioStats;
  const zarvo::lumo::MediaStats& otherStats = floodIsVideo ? audioStats : videoStats;
  EXPECT_EQ(floodStats.packets_receive_dropped, flooded - tracked);
  EXPECT_EQ(otherStats.packets_receive_dropped, 0);
  EXPECT_EQ(videoStats.packets_lost, 0);
  peer->close();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, MediaReceiverFloodTest,
    ::testing::Values(
        // Only the named SSRC of each medium is taken.
        FloodCase{"NamedVideoFlood", true, kH264PayloadType, 1},
        FloodCase{"NamedAudioFlood", true, kOpusPayloadType, 1},
        // The first few SSRCs are taken: the video and three of the audio.
        FloodCase{"UnnamedAudioFlood", false, kOpusPayloadType, MediaReceiver::kMaxStreams}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace janus
}  // namespace lumo
