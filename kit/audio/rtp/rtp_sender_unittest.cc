// RTP packets of the kit's audio sender (RFC 3550 header layout).
#include "modules/rtp_rtcp/rtp_sender.h"

#include <gtest/gtest.h>

#include <vector>

#include "log_capture.h"
#include "modules/rtp_rtcp/rtp_sender_audio.h"

namespace webrtc {
namespace {

// Copies each packet, because the bytes SendAudio hands over live on its stack and are gone once
// it returns.
class CapturingTransport : public Transport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length) override {
    packets.emplace_back(packet, packet + length);
    return true;
  }
  std::vector<std::vector<uint8_t>> packets;
};

// Reads a big-endian field back, undoing the shifts of BuildRTPheader.
uint32_t Be32(const uint8_t* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Members are declared in order of dependence: sender_ points to transport_ and audio_ to sender_,
// so each is destroyed before what it points to.
class RtpSenderAudioTest : public ::testing::Test {
 protected:
  CapturingTransport transport_;
  RTPSender sender_{0, true, Clock::GetRealTimeClock(), &transport_};
  RTPSenderAudio audio_{0, Clock::GetRealTimeClock(), &sender_};
};

TEST_F(RtpSenderAudioTest, HeaderCarriesRunningFields) {
  // The SSRC is fixed, while the sequence number and timestamp base stay random and are read
  // before the first send.
  sender_.SetSSRC(0x11223344);
  const uint16_t seq0 = sender_.SequenceNumber();
  const uint32_t base = sender_.StartTimestamp();
  const uint8_t payload[3] = {1, 2, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(audio_.SendAudio(kAudioFrameCN, 96, i * 960, payload, 3, nullptr), 0);
  }
  ASSERT_EQ(transport_.packets.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& p = transport_.packets[i];
    // 12 header bytes plus 3 of payload.
    ASSERT_EQ(p.size(), 15u);
    EXPECT_EQ(p[0], 0x80);  // V=2, no padding, extension or CSRC
    EXPECT_EQ(p[1], 96);    // marker 0 for comfort-noise frames
    // Both sides are cut to 16 bits because the random start may lie just below the wrap: 65535 +
    // 1 has to compare as 0.
    EXPECT_EQ(static_cast<uint16_t>((p[2] << 8) | p[3]), static_cast<uint16_t>(seq0 + i));
    EXPECT_EQ(Be32(&p[4]), base + i * 960);
    EXPECT_EQ(Be32(&p[8]), 0x11223344u);
    EXPECT_EQ(p[12], 1);
  }
}

// Payload type 130 (kTbPcm441's) does not fit RTP's 7 bits: every packet is
// refused, and the log says why on the first and every 500th.
TEST_F(RtpSenderAudioTest, RefusedPayloadTypeIsLoggedRateLimited) {
  clipdeck_test::LogCapture warnings(rtc::LS_WARNING);
  const uint8_t payload[2] = {1, 2};
  // Becomes -126 as an int8_t, which SendAudio refuses as negative; its log message casts back to
  // uint8_t and so prints 130.
  const int8_t pt130 = static_cast<int8_t>(130);
  for (int i = 0; i < 501; ++i) {
    ASSERT_EQ(audio_.SendAudio(kAudioFrameCN, pt130, i * 441, payload, 2, nullptr), -1);
  }
  EXPECT_TRUE(transport_.packets.empty());
  // The count before each refusal runs from 0 to 500, and only 0 and 500 divide by 500, hence two
  // messages.
  EXPECT_EQ(warnings.Count("packet refused, payload type 130 (RTP allows 0 to 127)"), 2);
  // The message prints the count after it was raised, so the second one says 501.
  EXPECT_EQ(warnings.Count("refused so far: 501"), 1);
}

// The marker belongs to a speech frame that follows a non-speech frame or opens the stream, here
// the first and the fourth. The 0x80 mask separates it from the payload type in the low seven
// bits.
TEST_F(RtpSenderAudioTest, MarkerStartsATalkSpurt) {
  const uint8_t payload[1] = {0};
  audio_.SendAudio(kAudioFrameSpeech, 0, 0, payload, 1, nullptr);
  audio_.SendAudio(kAudioFrameSpeech, 0, 160, payload, 1, nullptr);
  audio_.SendAudio(kAudioFrameCN, 0, 320, payload, 1, nullptr);
  audio_.SendAudio(kAudioFrameSpeech, 0, 480, payload, 1, nullptr);
  ASSERT_EQ(transport_.packets.size(), 4u);
  EXPECT_EQ(transport_.packets[0][1] & 0x80, 0x80);
  EXPECT_EQ(transport_.packets[1][1] & 0x80, 0);
  EXPECT_EQ(transport_.packets[2][1] & 0x80, 0);
  EXPECT_EQ(transport_.packets[3][1] & 0x80, 0x80);
}

// One byte over the limit is an error, -1, while an empty frame is skipped and returns 0. Neither
// reaches the transport.
TEST_F(RtpSenderAudioTest, RefusesOversizedAndEmptyFrames) {
  std::vector<uint8_t> big(sender_.MaxPayloadLength() + 1);
  EXPECT_EQ(audio_.SendAudio(kAudioFrameCN, 0, 0, big.data(), big.size(), nullptr), -1);
  EXPECT_EQ(audio_.SendAudio(kAudioFrameCN, 0, 0, big.data(), 0, nullptr), 0);
  EXPECT_TRUE(transport_.packets.empty());
}

// A transport that sends again from inside its send (a callback feeding the
// next frame) gets both packets whole, the inner one first; the outer packet
// it was handed is still intact after the inner send.
TEST(RtpSenderAudioReentryTest, TransportSendsAgainFromInsideItsSend) {
  class ResendingTransport : public Transport {
   public:
    bool SendRtp(const uint8_t* packet, size_t length) override {
      // `inside` stops the nested send from nesting again, and packets.empty() limits the resend
      // to the first packet. The outer packet is recorded only after the inner send returns, so it
      // comes second.
      if (audio && packets.empty() && !inside) {
        inside = true;
        // Much longer than the outer packet, so a buffer shared by both sends would show up as
        // overwritten bytes.
        std::vector<uint8_t> big(1000, 7);
        audio->SendAudio(kAudioFrameSpeech, 97, 960, big.data(), big.size(), nullptr);
        inside = false;
      }
      packets.emplace_back(packet, packet + length);
      return true;
    }
    RTPSenderAudio* audio = nullptr;
    bool inside = false;
    std::vector<std::vector<uint8_t>> packets;
  };
  ResendingTransport transport;
  RTPSender sender(0, true, Clock::GetRealTimeClock(), &transport);
  RTPSenderAudio audio(0, Clock::GetRealTimeClock(), &sender);
  transport.audio = &audio;
  const uint16_t seq0 = sender.SequenceNumber();
  const uint8_t payload[3] = {1, 2, 3};
  // The inner SendAudio takes the same crit_ as the outer one, which has let it go before calling
  // the transport.
  ASSERT_EQ(audio.SendAudio(kAudioFrameCN, 96, 0, payload, 3, nullptr), 0);
  ASSERT_EQ(transport.packets.size(), 2u);
  const auto& inner = transport.packets[0];
  const auto& outer = transport.packets[1];
  // 12 header bytes plus 1000 of payload.
  ASSERT_EQ(inner.size(), 1012u);
  EXPECT_EQ(inner[1], 0x80 | 97) << "the first speech frame starts a talk spurt";
  // The outer header was built before its send began and took seq0, so the inner packet carries
  // the next number although it arrives first.
  EXPECT_EQ(static_cast<uint16_t>((inner[2] << 8) | inner[3]), static_cast<uint16_t>(seq0 + 1));
  EXPECT_EQ(inner[12], 7);
  ASSERT_EQ(outer.size(), 15u);
  EXPECT_EQ(outer[1], 96);
  EXPECT_EQ(static_cast<uint16_t>((outer[2] << 8) | outer[3]), seq0);
  EXPECT_EQ(std::vector<uint8_t>(outer.begin() + 12, outer.end()), std::vector<uint8_t>({1, 2, 3}));
}

// Nothing is sent here, so the senders can do without a transport.
TEST(RtpSenderTest, RandomStartValues) {
  RTPSender a(0, true, Clock::GetRealTimeClock(), nullptr);
  RTPSender b(0, true, Clock::GetRealTimeClock(), nullptr);
  EXPECT_NE(a.SSRC(), 0u);
  // Three independent 32/16-bit draws colliding at once is practically impossible.
  EXPECT_FALSE(a.SSRC() == b.SSRC() && a.StartTimestamp() == b.StartTimestamp() &&
               a.SequenceNumber() == b.SequenceNumber());
}

}  // namespace
}  // namespace webrtc
