// The payloads of a real H.264 file, sent and rebuilt packet by packet,
// decode with FFmpeg to the file's pictures, whatever the payload size.
#include "janus/webrtc/h264_payloader.h"

#include <gtest/gtest.h>

#include "janus/webrtc/testing/h264_media_testutil.h"
#include "rtp/h264_depacketizer.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;

// The access unit without its SPS and PPS.
std::vector<uint8_t> withoutParameterSets(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> out;
  for (const NalUnit& nal : splitAnnexB(unit.data(), unit.size())) {
    const uint8_t type = nal.data[0] & 0x1f;
    if (type == kSps || type == kPps) continue;
    static const uint8_t kStart[] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), nal.data, nal.data + nal.size);
  }
  return out;
}

// Only the first access unit carries SPS and PPS; the rebuilt stream is
// kept from the second key frame on, which decodes only when the payloader
// put the parameter sets it saw before that key frame. One batch serves
// every access unit, as in the sender, so stale bytes of a larger unit
// would show.
TEST(H264PayloaderTest, RebuiltFromItsSecondKeyFrameTheFileDecodesToTheSamePictures) {
  const std::string source = lumo_test::janusTempPath("payloader-source.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 320, 240, 2));
  const auto units = lumo_test::readAccessUnits(source);
  const auto sourceHashes = lumo_test::frameHashes(source);
  ASSERT_EQ(units.size(), 50u);
  ASSERT_EQ(sourceHashes.size(), 50u);
  constexpr size_t kSecondKey = 25;

  for (size_t maxPayload : {size_t{1200}, size_t{300}, size_t{40}}) {
    SCOPED_TRACE(maxPayload);
    H264Payloader payloader(maxPayload);
    PacketBatch batch;
    H264Depacketizer depacketizer;
    std::vector<uint8_t> rebuilt;
    uint16_t sequence = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      const std::vector<uint8_t> unit = i == 0 ? units[i] : withoutParameterSets(units[i]);
      batch.clear();
      ASSERT_TRUE(payloader.packetize(unit.data(), unit.size(), kRtpHeaderSize, &batch)) << i;
      EXPECT_EQ(payloader.lastWasKey(), i % 25 == 0) << i;
      depacketizer.reset();
      for (size_t p = 0; p < batch.size(); ++p) {
        std::vector<uint8_t>& packet = batch[p];
        ASSERT_GT(packet.size(), kRtpHeaderSize);
        EXPECT_LE(packet.size() - kRtpHeaderSize, maxPayload);
        writeRtpHeader(RtpHeader{p + 1 == batch.size(), 96, sequence++, 0, 1}, packet.data());
        ASSERT_TRUE(depacketizer.add(packet.data(), packet.size())) << i << "/" << p;
      }
      ASSERT_TRUE(depacketizer.ok()) << i;
      if (i >= kSecondKey) {
        rebuilt.insert(rebuilt.end(), depacketizer.frame().begin(), depacketizer.frame().end());
      }
    }
    const std::string out = lumo_test::janusTempPath("payloader-rebuilt.h264");
    ASSERT_TRUE(lumo_test::writeFile(out, rebuilt));
    EXPECT_EQ(lumo_test::frameHashes(out),
              std::vector<std::string>(sourceHashes.begin() + kSecondKey, sourceHashes.end()));
  }
}

// NAL unit types 24-31 would be read as RTP's own STAP-A, FU-A and the like
// at the receiver: they are left out, alone or aggregated.
TEST(H264PayloaderTest, UnitsOfTypesRtpReservesAreLeftOut) {
  const std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67, 1,    2, 0,    0, 0, 1, 0x78,
                                      0, 3, 7, 0, 0,    0,    1, 0x65, 9, 9, 9, 9,
                                      0, 0, 0, 1, 0x7c, 0x85, 4, 0,    0, 0, 1, 0x1f};
  const std::vector<uint8_t> sent = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x65, 9, 9, 9, 9};
  for (size_t maxPayload : {1200, 8, 4}) {  // aggregated, alone, fragmented
    H264Payloader payloader(maxPayload);
    PacketBatch batch;
    ASSERT_TRUE(payloader.packetize(frame.data(), frame.size(), kRtpHeaderSize, &batch));
    H264Depacketizer depacketizer;
    for (size_t i = 0; i < batch.size(); ++i) {
      std::vector<uint8_t> packet = batch[i];
      writeRtpHeader(RtpHeader{i + 1 == batch.size(), 96, static_cast<uint16_t>(i), 0, 1},
                     packet.data());
      ASSERT_TRUE(depacketizer.add(packet.data(), packet.size())) << maxPayload;
    }
    EXPECT_TRUE(depacketizer.ok()) << maxPayload;
    EXPECT_EQ(depacketizer.frame(), sent) << maxPayload;
  }
  const std::vector<uint8_t> reservedOnly = {0, 0, 0, 1, 0x78, 0, 1, 5, 0, 0, 0, 1, 0x1c};
  H264Payloader payloader;
  PacketBatch none;
  EXPECT_FALSE(
      payloader.packetize(reservedOnly.data(), reservedOnly.size(), kRtpHeaderSize, &none));
  EXPECT_TRUE(none.empty());
}

TEST(H264PayloaderTest, NoNalUnitGivesNoPayload) {
  const std::vector<std::vector<uint8_t>> cases = {{0, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {}};
  for (const auto& input : cases) {
    H264Payloader payloader;
    PacketBatch batch;
    EXPECT_FALSE(payloader.packetize(input.data(), input.size(), kRtpHeaderSize, &batch))
        << input.size();
    EXPECT_TRUE(batch.empty());
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
