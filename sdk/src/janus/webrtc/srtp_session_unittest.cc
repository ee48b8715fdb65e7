// Our SRTP against libsrtp2 as the independent implementation, for each
// suite: each side reads what the other wrote, and forgeries and replays
// are refused.
#include "janus/webrtc/srtp_session.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "janus/webrtc/rtcp.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

using Suite = SrtpSession::Suite;

class LibSrtp {
 public:
  // rtcpEncrypted false: SRTCP authenticated only (the E flag clear).
  LibSrtp(Suite suite, uint8_t* key, bool outbound, bool rtcpEncrypted = true) {
    srtp_init();
    srtp_policy_t policy;
    // Zeroing also leaves the policy's next pointer null, so libsrtp2 reads a list of just this
    // one policy.
    std::memset(&policy, 0, sizeof policy);
    if (suite == Suite::kAeadAes128Gcm) {
      srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
      srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    } else {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    }
    if (!rtcpEncrypted) policy.rtcp.sec_serv = sec_serv_auth;
    // A wildcard SSRC lets one policy serve whichever SSRC the packets carry. The direction must
    // match the use: outbound for the protect calls, inbound for unprotect.
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key;
    policy.window_size = 1024;
    policy.allow_repeat_tx = 1;
    EXPECT_EQ(srtp_create(&session_, &policy), srtp_err_status_ok);
  }
  ~LibSrtp() { srtp_dealloc(session_); }
  srtp_t get() { return session_; }

 private:
  srtp_t session_ = nullptr;
};

std::vector<uint8_t> rtpPacket(uint16_t sequence, size_t payload, uint8_t fill) {
  std::vector<uint8_t> packet(kRtpHeaderSize + payload, fill);
  writeRtpHeader(RtpHeader{false, 96, sequence, 1000u * sequence, 0x11223344}, packet.data());
  return packet;
}

// Master key then salt, as libsrtp2 takes them (the salt's length is the
// suite's).
struct Keys {
  // Sized for the longer case: AES-CM takes a 16-byte key and a 14-byte salt, 30 in all, while
  // AES-GCM takes a 12-byte salt and leaves the last two bytes unread.
  uint8_t material[30];
  Keys() {
    // A fixed seed gives the same key in every run, so a failure repeats.
    std::mt19937 random(7);
    for (uint8_t& b : material) b = static_cast<uint8_t>(random());
  }
};

class SrtpSessionTest : public ::testing::TestWithParam<Suite> {
 protected:
  std::unique_ptr<SrtpSession> create() {
    // Key and salt sit back to back in the one buffer that LibSrtp also gets, so both sides derive
    // the same session keys.
    return SrtpSession::create(GetParam(), keys.material,
                               keys.material + SrtpSession::kMasterKeySize);
  }
  Keys keys;
};

TEST_P(SrtpSessionTest, RtpReadsBothWaysAcrossTheSequenceWrap) {
  auto ours = create();
  auto oursIn = create();
  ASSERT_TRUE(ours && oursIn);
  LibSrtp theirsIn(GetParam(), keys.material, false);
  LibSrtp theirsOut(GetParam(), keys.material, true);
  for (uint32_t n = 0; n < 40; ++n) {
    // n = 15 gives 65535 and n = 16 gives 0. The rollover count feeds the per-packet IV, so both
    // ends must step it at that point for the later packets to read.
    const uint16_t sequence = static_cast<uint16_t>(65520 + n);  // wraps after 16
    const std::vector<uint8_t> plain = rtpPacket(sequence, 100 + n, static_cast<uint8_t>(n));
    std::vector<uint8_t> mine = plain;
    ASSERT_TRUE(ours->protectRtp(&mine));
    EXPECT_EQ(mine.size(), plain.size() + SrtpSession::rtpTrailerSize(GetParam()));
    // In and out: the protected length goes in, and libsrtp2 lowers it to the plain length, which
    // bounds the comparison below.
    int size = static_cast<int>(mine.size());
    ASSERT_EQ(srtp_unprotect(theirsIn.get(), mine.data(), &size), srtp_err_status_ok) << n;
    EXPECT_EQ(std::vector<uint8_t>(mine.begin(), mine.begin() + size), plain) << n;

    std::vector<uint8_t> theirs = plain;
    // libsrtp2 protects in place and writes its tag past the plain bytes, so the buffer needs that
    // room while size still states the plain length.
    theirs.resize(plain.size() + SRTP_MAX_TRAILER_LEN);
    size = static_cast<int>(plain.size());
    ASSERT_EQ(srtp_protect(theirsOut.get(), theirs.data(), &size), srtp_err_status_ok);
    ASSERT_TRUE(oursIn->unprotectRtp(theirs.data(), &size)) << n;
    EXPECT_EQ(std::vector<uint8_t>(theirs.begin(), theirs.begin() + size), plain) << n;
  }
}

TEST_P(SrtpSessionTest, RtcpReadsBothWays) {
  auto ours = create();
  auto oursIn = create();
  ASSERT_TRUE(ours && oursIn);
  LibSrtp theirsIn(GetParam(), keys.material, false);
  LibSrtp theirsOut(GetParam(), keys.material, true);
  for (int n = 0; n < 5; ++n) {
    std::vector<uint8_t> plain;
    appendSenderReport(&plain, 0x55667788, ntpNow(), 1234 + n, 10, 1000);
    appendNack(&plain, 0x55667788, 0x11223344, {static_cast<uint16_t>(n), 7, 9});
    std::vector<uint8_t> mine = plain;
    ASSERT_TRUE(ours->protectRtcp(&mine));
    int size = static_cast<int>(mine.size());
    ASSERT_EQ(srtp_unprotect_rtcp(theirsIn.get(), mine.data(), &size), srtp_err_status_ok);
    EXPECT_EQ(std::vector<uint8_t>(mine.begin(), mine.begin() + size), plain);

    std::vector<uint8_t> theirs = plain;
    // SRTCP appends a 4-byte word with the E flag and packet index besides the tag, hence four
    // bytes more than for RTP.
    theirs.resize(plain.size() + SRTP_MAX_TRAILER_LEN + 4);
    size = static_cast<int>(plain.size());
    ASSERT_EQ(srtp_protect_rtcp(theirsOut.get(), theirs.data(), &size), srtp_err_status_ok);
    ASSERT_TRUE(oursIn->unprotectRtcp(theirs.data(), &size));
    EXPECT_EQ(std::vector<uint8_t>(theirs.begin(), theirs.begin() + size), plain);
  }
}

TEST_P(SrtpSessionTest, AuthenticatedOnlyRtcpReads) {
  auto in = create();
  ASSERT_TRUE(in);
  LibSrtp theirsOut(GetParam(), keys.material, true, /*rtcpEncrypted=*/false);
  std::vector<uint8_t> plain;
  appendSenderReport(&plain, 0x55667788, ntpNow(), 1234, 10, 1000);
  std::vector<uint8_t> theirs = plain;
  theirs.resize(plain.size() + SRTP_MAX_TRAILER_LEN + 4);
  int size = static_cast<int>(plain.size());
  ASSERT_EQ(srtp_protect_rtcp(theirsOut.get(), theirs.data(), &size), srtp_err_status_ok);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), theirs.begin())) << "sent in the clear";
  std::vector<uint8_t> forged(theirs.begin(), theirs.begin() + size);
  // Offset 12 lies in the sender report's NTP timestamp, past the 8 bytes that SRTCP leaves clear
  // in every packet, so it would normally be encrypted.
  forged[12] ^= 1;
  // A copy, because size must still hold the real packet's length for the read after the forgery.
  int forgedSize = size;
  EXPECT_FALSE(in->unprotectRtcp(forged.data(), &forgedSize)) << "the clear part is authenticated";
  ASSERT_TRUE(in->unprotectRtcp(theirs.data(), &size));
  EXPECT_EQ(std::vector<uint8_t>(theirs.begin(), theirs.begin() + size), plain);
}

TEST_P(SrtpSessionTest, ForgeriesReplaysAndRetransmissions) {
  auto out = create();
  auto in = create();
  ASSERT_TRUE(out && in);
  std::vector<std::vector<uint8_t>> sent;
  for (uint16_t s = 100; s < 110; ++s) {
    sent.push_back(rtpPacket(s, 50, 1));
    ASSERT_TRUE(out->protectRtp(&sent.back()));
  }
  // Takes the packet by value: unprotecting works in place, and sent must keep its protected bytes
  // for later deliveries.
  auto deliver = [&](std::vector<uint8_t> packet) {
    int size = static_cast<int>(packet.size());
    return in->unprotectRtp(packet.data(), &size);
  };
  for (size_t at : {size_t{1}, size_t{20}, sent[0].size() - 1}) {  // header, payload, tag
    std::vector<uint8_t> forged = sent[0];
    forged[at] ^= 1;
    EXPECT_FALSE(deliver(forged)) << "a changed byte " << at << " fails authentication";
  }
  EXPECT_TRUE(deliver(sent[0])) << "a forgery leaves the real packet readable";
  EXPECT_FALSE(deliver(sent[0])) << "a replay is refused";
  // Leaves out sent[1] (sequence 101), which then arrives after 109, eight behind the newest, so
  // the replay window must still cover it.
  for (size_t i = 2; i < sent.size(); ++i) EXPECT_TRUE(deliver(sent[i]));
  EXPECT_TRUE(deliver(sent[1])) << "a late (resent) packet never seen is taken";
  // A retransmission protected again by the sender reads too.
  std::vector<uint8_t> resent = rtpPacket(103, 50, 1);
  // The sender has already reached 109, so it must place 103 in the same rollover period. The same
  // index, key and plain bytes then give the same output in either suite.
  ASSERT_TRUE(out->protectRtp(&resent));
  EXPECT_EQ(resent, sent[3]);
}

TEST_P(SrtpSessionTest, ForgedOrReplayedRtcpIsRefused) {
  auto out = create();
  auto in = create();
  ASSERT_TRUE(out && in);
  std::vector<uint8_t> plain;
  appendSenderReport(&plain, 0x55667788, ntpNow(), 1234, 10, 1000);
  std::vector<uint8_t> sent = plain;
  ASSERT_TRUE(out->protectRtcp(&sent));
  auto deliver = [&](std::vector<uint8_t> packet) {
    int size = static_cast<int>(packet.size());
    return in->unprotectRtcp(packet.data(), &size);
  };
  // The last two offsets hit different parts in each suite. AES-CM ends with the 4-byte index word
  // and a 10-byte tag, so they change the tag and the last encrypted byte; AES-GCM ends with a
  // 16-byte tag and then the index word, so they change the index and the tag.
  for (size_t at : {size_t{4}, size_t{12}, sent.size() - 1, sent.size() - 15}) {
    std::vector<uint8_t> forged = sent;
    forged[at] ^= 1;
    EXPECT_FALSE(deliver(forged)) << "a changed byte " << at << " fails authentication";
  }
  EXPECT_TRUE(deliver(sent));
  EXPECT_FALSE(deliver(sent)) << "a replay is refused";
}

// The lambda's results become part of the test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Suites, SrtpSessionTest,
                         ::testing::Values(Suite::kAesCm128HmacSha1_80, Suite::kAeadAes128Gcm),
                         [](const ::testing::TestParamInfo<Suite>& info) {
                           return info.param == Suite::kAeadAes128Gcm ? "AesGcm" : "AesCm";
                         });

}  // namespace
}  // namespace janus
}  // namespace lumo
