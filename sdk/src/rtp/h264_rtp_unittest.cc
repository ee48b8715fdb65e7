/*
 * Checks the packetizer without aggregation by sending its packets through the depacketizer and
 * comparing the result with the input. Synthetic frames cover the sizes around the fragmentation
 * limit, small handwritten ones cover start codes and reserved unit types, and a stream encoded by
 * FFmpeg covers real data. The tests share reassemble, which feeds a batch's packets to the
 * depacketizer in order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "rtp/h264_depacketizer.h"
#include "rtp/h264_packetizer.h"
#include "testing/sdk_testutil.h"

namespace lumo {
namespace {

// A refused packet is reported as a failure here, but the loop goes on and the caller still gets a
// frame to compare. It is returned as a copy because the depacketizer ends with this function.
std::vector<uint8_t> reassemble(const MediaBatch& batch) {
  H264Depacketizer depacketizer;
  for (const RtpPacketRef& packet : batch.packets) {
    EXPECT_TRUE(depacketizer.add(batch.data(packet), packet.size));
  }
  return depacketizer.frame();
}

// NAL unit sizes around the single-packet / FU-A boundary.
class H264RtpTest : public testing::TestWithParam<size_t> {};

TEST_P(H264RtpTest, PacketsAreRfc6184AndReassembleByteForByte) {
  const std::vector<uint8_t> frame = lumo_test::syntheticFrame(GetParam(), true, 7);
  H264Packetizer packetizer(0x1234, 65534);  // sequence numbers wrap inside the frame
  MediaBatch batch;
  ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 90000, &batch));
  EXPECT_TRUE(batch.keyFrame);
  for (size_t i = 0; i < batch.packets.size(); ++i) {
    const RtpPacketRef& packet = batch.packets[i];
    RtpHeader header;
    size_t headerSize = 0;
    ASSERT_TRUE(parseRtpHeader(batch.data(packet), packet.size, &header, &headerSize));
    EXPECT_LE(packet.size - headerSize, kMaxRtpPayload);
    // Even the smallest case has three packets, numbered 65534, 65535 and 0. The cast wraps the
    // expected number in the same way.
    EXPECT_EQ(header.sequence, static_cast<uint16_t>(65534 + i));
    EXPECT_EQ(header.timestamp, 90000u);
    EXPECT_EQ(header.ssrc, 0x1234u);
    EXPECT_EQ(header.marker, i + 1 == batch.packets.size());
    const uint8_t type = batch.data(packet)[headerSize] & 0x1f;
    // SPS, PPS, IDR slice or FU-A. A STAP-A (24) would be wrong, as this constructor turns
    // aggregation off.
    EXPECT_TRUE(type == 7 || type == 8 || type == 5 || type == 28) << int(type);
  }
  // Two packets for the parameter sets, then the slice: one packet if it fits, otherwise its bytes
  // after the header divided by the chunk, rounded up. With a limit of 1200, a slice of 1201 gives
  // (1200 + 1197) / 1198 = 2 and one of 2399 gives 3.
  const size_t expectedPackets =
      2 + (GetParam() <= kMaxRtpPayload
               ? 1
               : (GetParam() - 1 + kMaxRtpPayload - 3) / (kMaxRtpPayload - 2));
  EXPECT_EQ(batch.packets.size(), expectedPackets);
  EXPECT_EQ(reassemble(batch), frame);
}

// 1200 is the last size that goes whole and 1201 the first that is split. 2399 leaves two bytes
// for a third fragment.
INSTANTIATE_TEST_SUITE_P(Sizes, H264RtpTest,
                         testing::Values(1, 100, 1199, 1200, 1201, 2399, 50000));

TEST(H264RtpStreamTest, ThreeByteStartCodesComeBackAsFourByteOnes) {
  // The zero that makes the last start code four bytes long must not come back as part of the 0x68
  // unit.
  const std::vector<uint8_t> frame = {0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9};
  H264Packetizer packetizer(1, 1);
  MediaBatch batch;
  ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 0, &batch));
  EXPECT_EQ(reassemble(batch), (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0,
                                                     0, 0, 1, 0x65, 9}));
}

// NAL unit types 24-31 would be read as RTP's own STAP-A, FU-A and the like
// at the receiver: they are left out, and the marker moves to the last
// packet sent.
TEST(H264RtpStreamTest, UnitsOfTypesRtpReservesAreLeftOut) {
  // The headers 0x78, 0x7c and 0x1f have types 24, 28 and 31. Only the 0x67 and 0x65 units remain.
  const std::vector<uint8_t> frame = {0, 0, 0,    1,    0x67, 1, 2, 0,    0, 0,   1, 0x78,
                                      0, 3, 7,    0,    0,    0, 1, 0x65, 9, 9,   0, 0,
                                      0, 1, 0x7c, 0x85, 4,    0, 0, 0,    1, 0x1f};
  H264Packetizer packetizer(1, 1);
  MediaBatch batch;
  ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 0, &batch));
  ASSERT_EQ(batch.packets.size(), 2u);
  RtpHeader header;
  size_t headerSize = 0;
  ASSERT_TRUE(
      parseRtpHeader(batch.data(batch.packets[1]), batch.packets[1].size, &header, &headerSize));
  // Two reserved units follow the 0x65 one in the input, yet its packet must end the frame.
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(reassemble(batch),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x65, 9, 9}));

  // The bytes 0, 1 after 0x78 are no start code, since only one zero precedes the 1. Both units
  // are of reserved types, so nothing is left to send.
  const std::vector<uint8_t> reservedOnly = {0, 0, 0, 1, 0x78, 0, 1, 5, 0, 0, 0, 1, 0x1c};
  MediaBatch none;
  EXPECT_FALSE(packetizer.packetize(reservedOnly.data(), reservedOnly.size(), 0, &none));
  EXPECT_FALSE(packetizer.layOut(reservedOnly.data(), reservedOnly.size(), 0, &none));
  EXPECT_TRUE(none.packets.empty());
}

TEST(H264RtpStreamTest, BrokenFragmentSequenceIsRejected) {
  const std::vector<uint8_t> frame = lumo_test::syntheticFrame(3000, false, 1);
  H264Packetizer packetizer(1, 1);
  MediaBatch batch;
  ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 0, &batch));
  // The 2999 bytes after the slice header fill two chunks of 1198 and part of a third.
  ASSERT_EQ(batch.packets.size(), 3u);
  H264Depacketizer depacketizer;
  EXPECT_TRUE(depacketizer.add(batch.data(batch.packets[0]), batch.packets[0].size));
  // The same first fragment again starts a unit while one is still open, so it is refused and the
  // frame collected so far is emptied.
  EXPECT_FALSE(depacketizer.add(batch.data(batch.packets[0]), batch.packets[0].size));
  EXPECT_TRUE(depacketizer.frame().empty());
}

// A real encoder's stream survives the round trip NAL for NAL.
TEST(H264RtpStreamTest, RealX264StreamRoundTrips) {
  const std::string path = std::string(LUMO_BINARY_DIR) + "/sdk_rtp_test.h264";
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 "
      "-bsf:v h264_mp4toannexb -f h264 " +
      path + " 2>/dev/null";
  // A machine without the encoder skips the test and does not fail it.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg with libx264 not available";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(stream.size(), 1000u);
  const std::vector<NalUnit> units = splitAnnexB(stream.data(), stream.size());
  // One second at 25 frames per second gives at least 25 slices, and the parameter sets come on
  // top.
  ASSERT_GT(units.size(), 25u);
  H264Packetizer packetizer(9, 100);
  MediaBatch batch;
  // The whole stream goes in as if it were one access unit, so all packets share a timestamp and
  // reassemble gives back one long frame.
  ASSERT_TRUE(packetizer.packetize(stream.data(), stream.size(), 0, &batch));
  const std::vector<uint8_t> back = reassemble(batch);
  const std::vector<NalUnit> backUnits = splitAnnexB(back.data(), back.size());
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same
  // number. Units are compared and not raw bytes, since the start codes may come back with another
  // length.
  ASSERT_EQ(backUnits.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(std::vector<uint8_t>(units[i].data, units[i].data + units[i].size),
              std::vector<uint8_t>(backUnits[i].data, backUnits[i].data + backUnits[i].size))
        << "NAL " << i;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace lumo
