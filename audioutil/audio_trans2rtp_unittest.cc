// RTP output: packets checked field by field and by an independent parser
// (tshark reading a capture file we write).
#include "audioutil/audio_trans2rtp.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio_signal_testutil.h"
#include "log_capture.h"
#include "rtc_base/logging.h"

namespace zarvo {
namespace {

using Packet = std::vector<uint8_t>;

// The top byte is widened to unsigned first, because shifting a promoted int of 0x80 or more by 24
// would run into the sign bit.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

class Trans2RtpTest : public ::testing::Test {
 protected:
  // The function keeps a pointer to the fixture, which outlives the AudioTrans2Rtp objects the
  // tests hold as locals.
  OutGoingDataCallBackFUNC Collector() {
    return [this](uint32_t agent, char* data, int len, OUT_GOING_DATA_TYPE type) {
      // SetRtpDataCb creates its sender with agent id 0.
      EXPECT_EQ(agent, 0u);
      EXPECT_EQ(type, OUT_GOING_DATA_TYPE_AUDIO);
      // Copied, so the tests can still inspect the packet after the callback has returned.
      packets_.emplace_back(data, data + len);
    };
  }
  // 10 ms L16 packets of a 1 kHz tone at 16 kHz.
  void Feed(AudioTrans2Rtp& rtp, int blocks) {
    const auto pcm = audiotest::Sine(16000, {1000}, 10000, 160 * blocks);
    for (int b = 0; b < blocks; ++b) {
      // Transcodec returns 0 whether or not a packet came out; the tests count packets_ for that.
      EXPECT_EQ(rtp.Transcodec(0, reinterpret_cast<const uint8_t*>(pcm.data() + 160 * b), 320), 0);
    }
  }

  std::vector<Packet> packets_;
};

// L16 payloads leave in network byte order, as RTP peers read them.
TEST_F(Trans2RtpTest, L16PayloadIsBigEndian) {
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcm16);
  rtp.SetRtpDataCb(Collector(), lumo::kTbPcm16);
  const auto pcm = audiotest::Sine(16000, {1000}, 10000, 160);
  ASSERT_EQ(rtp.Transcodec(0, reinterpret_cast<const uint8_t*>(pcm.data()), 320), 0);
  ASSERT_EQ(packets_.size(), 1u);
  // A 12-byte RTP header without extras, then 160 samples of two bytes.
  ASSERT_EQ(packets_[0].size(), 12u + 320u);
  for (size_t i = 0; i < 160; ++i) {
    const uint8_t* p = packets_[0].data() + 12 + 2 * i;
    // L16 is lossless and no resampling takes place, so every sample must match exactly.
    ASSERT_EQ(static_cast<int16_t>((p[0] << 8) | p[1]), pcm[i]) << "sample " << i;
  }
}

TEST_F(Trans2RtpTest, NothingBeforeTheCallbackIsSet) {
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbOpus);
  // The transcoder gets its listener in SetRtpDataCb, so these 40 ms, enough for two Opus packets,
  // have nowhere to go.
  Feed(rtp, 4);
  EXPECT_TRUE(packets_.empty());
}

TEST_F(Trans2RtpTest, OpusPacketEverySecondBlockWithOwnSsrcAndPayloadType) {
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbOpus);
  // The SSRC and payload type are only stored here and handed over when SetRtpDataCb creates the
  // sender, so both calls have to come first.
  rtp.SetSsrc(0x12345678);
  rtp.SetPayloadType(96);
  rtp.SetRtpDataCb(Collector(), lumo::kTbOpus);
  Feed(rtp, 100);
  ASSERT_EQ(packets_.size(), 50u);
  int error = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &error);
  // 5760 samples per channel is 120 ms at 48 kHz, the longest Opus packet.
  std::vector<int16_t> decoded, buf(5760 * 2);
  for (size_t i = 0; i < packets_.size(); ++i) {
    const Packet& p = packets_[i];
    ASSERT_GT(p.size(), 12u);
    // Version 2, with no padding, extension or contributing sources.
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1], 96);  // marker 0
    EXPECT_EQ(Be32(&p[8]), 0x12345678u);
    if (i > 0) {
      // The cast back to 16 bits makes the step from 65535 to 0 count as 1 too.
      EXPECT_EQ(static_cast<uint16_t>(Be16(&p[2]) - Be16(&packets_[i - 1][2])), 1);
      // RTP timestamps for Opus run at 48 kHz whatever the input rate: 20 ms is 960 ticks.
      EXPECT_EQ(Be32(&p[4]) - Be32(&packets_[i - 1][4]), 960u);
    }
    const int n = opus_decode(dec, p.data() + 12, p.size() - 12, buf.data(), 5760, 0);
    ASSERT_EQ(n, 960);
    decoded.insert(decoded.end(), buf.begin(), buf.begin() + 2 * n);
  }
  opus_decoder_destroy(dec);
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 2, 0, 48000, 1000, 9600), 20);
}

// A callback may give the output to another callback from inside its call:
// the packet in flight finishes on the old sender, later ones go to the new.
TEST_F(Trans2RtpTest, CallbackReplacedFromInsideItsCall) {
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcmu);
  std::vector<Packet> second;
  const std::string tag(64, 'x');  // a capture that lives on the heap
  rtp.SetRtpDataCb(
      [&, tag](uint32_t, char* data, int len, OUT_GOING_DATA_TYPE) {
        // The first replacement retires the sender in flight. The second finds that slot taken, so
        // it drops the unused sender in between and leaves the retired one alone.
        for (int i = 0; i < 2; ++i) {  // twice: the sender in flight must survive both
          rtp.SetRtpDataCb([&second](uint32_t, char* d, int l,
                                     OUT_GOING_DATA_TYPE) { second.emplace_back(d, d + l); },
                           lumo::kTbPcmu);
        }
        packets_.emplace_back(data, data + len);
        // Reads the running callback's own capture after both replacements, which is valid only
        // while the old sender is alive.
        EXPECT_EQ(tag.size(), 64u);
      },
      lumo::kTbPcmu);
  Feed(rtp, 6);
  // Six 10 ms blocks make three 20 ms packets: the first ends on the old callback, the other two
  // reach the new one.
  EXPECT_EQ(packets_.size(), 1u);
  EXPECT_EQ(second.size(), 2u);
}

TEST_F(Trans2RtpTest, SsrcLogShowsBytesReversed) {
  clipdeck_test::LogCapture log(rtc::LS_INFO);
  {
    AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcmu);
    rtp.SetSsrc(0x11223344);
  }
  std::string text;
  for (const std::string& line : log.lines()) text += line;
  // The log swaps the bytes and prints decimal, so 0x11223344 appears as the decimal form of
  // 0x44332211.
  EXPECT_GE(log.Count("SetSsrc: ssrc_ = 0 ssrc = " + std::to_string(0x44332211u)), 1) << text;
}

// Payload type 200 used to be stored and every packet then dropped without a
// word; the table's L16 at 44100 Hz (pltype 130) never sent at all.
TEST_F(Trans2RtpTest, PayloadTypesBeyondSevenBits) {
  clipdeck_test::LogCapture log(rtc::LS_WARNING);
  {
    AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcmu);
    rtp.SetPayloadType(200);
    rtp.SetRtpDataCb(Collector(), lumo::kTbPcmu);
    Feed(rtp, 2);
  }
  EXPECT_EQ(log.Count("SetPayloadType: payload type 200 refused: RTP allows 0 to 127"), 1);
  ASSERT_EQ(packets_.size(), 1u);
  // The refused 200 leaves the stored type unset, so SetRtpDataCb does not override the sender's
  // own choice.
  EXPECT_EQ(packets_[0][1], 0);  // the codec's own payload type instead

  packets_.clear();
  {
    AudioTrans2Rtp rtp(lumo::kTbPcm441, lumo::kTbPcm441);
    rtp.SetRtpDataCb(Collector(), lumo::kTbPcm441);
    // 30 ms handed over in one call; it comes out as three packets of 441 samples, 882 bytes each.
    const std::vector<int16_t> pcm(441 * 3, 1000);
    ASSERT_EQ(rtp.Transcodec(0, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2), 0);
  }
  EXPECT_EQ(log.Count("does not fit RTP's 7 bits; sending dynamic payload type 97"), 1);
  ASSERT_EQ(packets_.size(), 3u);
  for (const Packet& p : packets_) {
    EXPECT_EQ(p[1], 97);
    EXPECT_EQ(p.size(), 12u + 882);
  }
}

TEST_F(Trans2RtpTest, DefaultsToTheCodecsPayloadTypeAndARandomSsrc) {
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcmu);
  rtp.SetRtpDataCb(Collector(), lumo::kTbPcmu);
  Feed(rtp, 4);
  ASSERT_EQ(packets_.size(), 2u);
  EXPECT_EQ(packets_[0][1], 0);  // PCMU
  EXPECT_EQ(packets_[0].size(), 12u + 160);
  // The SSRC is not known beforehand, so the test only checks that both packets carry the same
  // one.
  EXPECT_EQ(Be32(&packets_[0][8]), Be32(&packets_[1][8]));
}

// Writes the packets as UDP datagrams 127.0.0.1:40000 -> 127.0.0.1:5004 in a
// pcap file (raw IPv4 link type).
void WritePcap(const std::string& path, const std::vector<Packet>& packets) {
  std::ofstream out(path, std::ios::binary);
  // Fields go out in machine byte order; pcap readers work out the order from the magic number
  // written first.
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  put32(0xa1b2c3d4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(101);  // LINKTYPE_RAW
  uint32_t usec = 0;
  for (const Packet& rtp : packets) {
    const size_t udp_len = 8 + rtp.size();
    const size_t ip_len = 20 + udp_len;
    // Starts zeroed because the IP checksum field must count as 0 while the sum is taken.
    std::vector<uint8_t> ip(ip_len, 0);
    // IPv4 with a header of five 32-bit words, 20 bytes.
    ip[0] = 0x45;
    ip[2] = ip_len >> 8;
    ip[3] = ip_len & 0xFF;
    ip[8] = 64;
    ip[9] = 17;  // UDP
    const uint8_t lo[4] = {127, 0, 0, 1};
    std::copy(lo, lo + 4, &ip[12]);
    std::copy(lo, lo + 4, &ip[16]);
    uint32_t sum = 0;
    // Ten 16-bit words are added, the carries folded back in and the result inverted. A 172-byte
    // RTP packet (ip_len 200) sums to 0x183DB, folds to 0x83DC and gives checksum 0x7C23.
    for (int i = 0; i < 20; i += 2) sum += (ip[i] << 8) | ip[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<uint8_t>(~sum >> 8);
    ip[11] = static_cast<uint8_t>(~sum);
    ip[20] = 40000 >> 8, ip[21] = 40000 & 0xFF, ip[22] = 5004 >> 8, ip[23] = 5004 & 0xFF;
    ip[24] = udp_len >> 8, ip[25] = udp_len & 0xFF;  // checksum 0: none
    std::copy(rtp.begin(), rtp.end(), ip.begin() + 28);
    put32(0);
    put32(usec += 20000);
    put32(static_cast<uint32_t>(ip_len));
    put32(static_cast<uint32_t>(ip_len));
    out.write(reinterpret_cast<const char*>(ip.data()), ip.size());
  }
}

std::string RunCommand(const std::string& cmd) {
  std::string output;
  FILE* pipe = popen(cmd.c_str(), "r");
  // A command that cannot be started gives empty output, which the callers' count and size checks
  // then catch.
  if (!pipe) return output;
  char buf[512];
  while (fgets(buf, sizeof(buf), pipe)) output += buf;
  pclose(pipe);
  return output;
}

TEST_F(Trans2RtpTest, TsharkReadsThePackets) {
  if (std::system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcma);
  rtp.SetSsrc(0xCAFE0042);
  rtp.SetRtpDataCb(Collector(), lumo::kTbPcma);
  Feed(rtp, 20);
  ASSERT_EQ(packets_.size(), 10u);
  const std::string path = audiotest::TempPath(".pcap");
  WritePcap(path, packets_);
  // Nothing in the capture announces RTP, so -d maps UDP port 5004 to it; the number must match
  // the destination port in WritePcap.
  const std::string fields = RunCommand(
      "tshark -r " + path +
      " -d udp.port==5004,rtp -T fields -E separator=, -e rtp.version -e rtp.p_type -e rtp.ssrc"
      " -e rtp.seq -e rtp.timestamp -e rtp.marker 2>/dev/null");
  std::remove(path.c_str());
  std::istringstream lines(fields);
  std::string line;
  int count = 0;
  long prev_seq = -1;
  unsigned long prev_ts = 0;
  while (std::getline(lines, line)) {
    int version = 0, pt = 0, marker = -1;
    unsigned long ssrc = 0, ts = 0;
    long seq = 0;
    ASSERT_EQ(
        sscanf(line.c_str(), "%d,%d,%lx,%ld,%lu,%d", &version, &pt, &ssrc, &seq, &ts, &marker), 6)
        << line;
    EXPECT_EQ(version, 2);
    EXPECT_EQ(pt, 8);
    EXPECT_EQ(ssrc, 0xCAFE0042ul);
    EXPECT_EQ(marker, 0);
    // The first line has no predecessor; the masks below keep the differences right when the
    // sequence number or timestamp wraps.
    if (prev_seq >= 0) {
      EXPECT_EQ((seq - prev_seq) & 0xFFFF, 1);
      // 20 ms at PCMA's 8000 Hz clock.
      EXPECT_EQ((ts - prev_ts) & 0xFFFFFFFFul, 160ul);
    }
    prev_seq = seq;
    prev_ts = ts;
    ++count;
  }
  // Without this, empty output from tshark would pass, as the loop would check nothing.
  EXPECT_EQ(count, 10) << fields;
}

// tshark takes the L16 payloads out of the capture and FFmpeg's big-endian PCM
// decoder plays them: a tone at the right rate only if the samples left in
// network byte order.
TEST_F(Trans2RtpTest, TsharkL16PayloadsPlayAsNetworkOrderPcm) {
  if (std::system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcm16);
  rtp.SetRtpDataCb(Collector(), lumo::kTbPcm16);
  Feed(rtp, 50);
  ASSERT_EQ(packets_.size(), 50u);
  const std::string path = audiotest::TempPath(".pcap");
  WritePcap(path, packets_);
  const std::string hex = RunCommand("tshark -r " + path +
                                     " -d udp.port==5004,rtp -T fields -e rtp.payload 2>/dev/null");
  std::remove(path.c_str());
  std::vector<uint8_t> payload;
  int high = -1;
  for (char ch : hex) {
    // Skips line ends and any separators between the digits.
    if (!std::isxdigit(static_cast<unsigned char>(ch))) continue;
    const int v =
        std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::tolower(ch) - 'a' + 10;
    // Digits pair up into bytes, with `high` holding the first: "1f" gives 1 << 4 | 15 = 31.
    if (high < 0) {
      high = v;
    } else {
      payload.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  ASSERT_EQ(payload.size(), 50u * 320);
  const auto decoded = audiotest::FfmpegDecode(AV_CODEC_ID_PCM_S16BE, 16000, 1, {payload});
  ASSERT_EQ(decoded.size(), 8000u);
  // L16 loses nothing on the way, so the limit is far above the 20 dB asked of Opus; swapped bytes
  // would turn the tone into noise.
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 1, 0, 16000, 1000, 0), 60);
}

}  // namespace
}  // namespace zarvo
