// The H.264 packetizer in both ways the services use it: the embedded
// service's (single NAL unit packets and FU-A) and the Janus publisher's
// (STAP-A too, parameter sets put before a key picture that lacks them).
// Packets are read back by our depacketizer, and whole streams of a real
// encoder by FFmpeg.
#include "rtp/h264_packetizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "janus/webrtc/testing/h264_media_testutil.h"
#include "rtp/h264_depacketizer.h"
#include "testing/sdk_testutil.h"

namespace lumo {
namespace {

struct Mode {
  const char* name;
  bool aggregate;
  bool repeatParameterSets;
};
constexpr Mode kEmbedded = {"embedded", false, false};
constexpr Mode kJanus = {"janus", true, true};
constexpr Mode kModes[] = {kEmbedded, kJanus};

H264Packetizer packetizerFor(const Mode& mode, size_t maxPayload = kMaxRtpPayload,
                             uint32_t ssrc = 1, uint16_t firstSequence = 1) {
  return H264Packetizer(
      ssrc, firstSequence,
      H264Payloader::Options{maxPayload, mode.aggregate, mode.repeatParameterSets});
}

// The frame our depacketizer makes of the packets; empty when it refused one.
std::vector<uint8_t> reassemble(const MediaBatch& batch) {
  H264Depacketizer depacketizer;
  for (const RtpPacketRef& packet : batch.packets) {
    if (!depacketizer.add(batch.data(packet), packet.size)) return {};
  }
  return depacketizer.ok() ? depacketizer.frame() : std::vector<uint8_t>();
}

// Headers of every packet: payload size, sequence numbers counting on (and
// wrapping), one timestamp, the marker on the last packet only; the NAL
// unit types of the payloads in *types.
void expectRfc6184Headers(const MediaBatch& batch, size_t maxPayload, uint16_t firstSequence,
                          std::vector<int>* types) {
  for (size_t i = 0; i < batch.packets.size(); ++i) {
    const RtpPacketRef& packet = batch.packets[i];
    RtpHeader header;
    size_t headerSize = 0;
    ASSERT_TRUE(parseRtpHeader(batch.data(packet), packet.size, &header, &headerSize));
    EXPECT_LE(packet.size - headerSize, maxPayload);
    EXPECT_EQ(header.sequence, static_cast<uint16_t>(firstSequence + i));
    EXPECT_EQ(header.timestamp, batch.rtpTimestamp);
    EXPECT_EQ(header.marker, i + 1 == batch.packets.size());
    types->push_back(batch.data(packet)[headerSize] & 0x1f);
  }
}

// A key frame (SPS of 12 bytes, PPS of 4, an IDR slice of sliceBytes)
// around the single-packet / FU-A boundary, and the packets each mode makes
// of it: the parameter sets alone or in one STAP-A, which takes the slice
// too while the three fit.
struct SizeCase {
  Mode mode;
  size_t sliceBytes;
  std::vector<int> types;
};
const uint8_t kSps = 7, kPps = 8, kIdr = 5, kStapA = 24, kFuA = 28;
std::vector<int> fragments(size_t count) { return std::vector<int>(count, kFuA); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const SizeCase kSizeCases[] = {
    {kEmbedded, 1, {kSps, kPps, kIdr}},
    {kEmbedded, 1200, {kSps, kPps, kIdr}},
    {kEmbedded, 1201, std::vector<int>{kSps, kPps} + fragments(2)},
    {kEmbedded, 2399, std::vector<int>{kSps, kPps} + fragments(3)},
    {kEmbedded, 50000, std::vector<int>{kSps, kPps} + fragments(42)},
    {kJanus, 1, {kStapA}},
    {kJanus, 1177, {kStapA}},
    {kJanus, 1178, {kStapA, kIdr}},
    {kJanus, 1200, {kStapA, kIdr}},
    {kJanus, 1201, std::vector<int>{kStapA} + fragments(2)},
    {kJanus, 50000, std::vector<int>{kStapA} + fragments(42)},
};

class H264RtpTest : public testing::TestWithParam<SizeCase> {};

TEST_P(H264RtpTest, PacketsAreRfc6184AndReassembleByteForByte) {
  const SizeCase& c = GetParam();
  SCOPED_TRACE(std::string(c.mode.name) + " " + std::to_string(c.sliceBytes));
  const std::vector<uint8_t> frame = lumo_test::syntheticFrame(c.sliceBytes, true, 7);
  // Sequence numbers wrap inside the frame.
  H264Packetizer packetizer = packetizerFor(c.mode, kMaxRtpPayload, 0x1234, 65534);
  MediaBatch batch;
  ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 90000, &batch));
  EXPECT_TRUE(batch.keyFrame);
  EXPECT_EQ(batch.rtpTimestamp, 90000u);
  std::vector<int> types;
  expectRfc6184Headers(batch, kMaxRtpPayload, 65534, &types);
  EXPECT_EQ(types, c.types);
  EXPECT_EQ(packetizer.nextSequence(), static_cast<uint16_t>(65534 + batch.packets.size()));
  EXPECT_EQ(reassemble(batch), frame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, H264RtpTest, testing::ValuesIn(kSizeCases));

TEST(H264RtpStreamTest, ThreeByteStartCodesComeBackAsFourByteOnes) {
  const std::vector<uint8_t> frame = {0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9};
  for (const Mode& mode : kModes) {
    H264Packetizer packetizer = packetizerFor(mode);
    MediaBatch batch;
    ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 0, &batch)) << mode.name;
    EXPECT_EQ(reassemble(batch), (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3,
                                                       0, 0, 0, 1, 0x65, 9}))
        << mode.name;
  }
}

// NAL unit types 24-31 would be read as RTP's own STAP-A, FU-A and the like
// at the receiver: they are left out, alone, aggregated or fragmented, and
// the marker moves to the last packet sent.
TEST(H264RtpStreamTest, UnitsOfTypesRtpReservesAreLeftOut) {
  const std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67, 1,    2, 0,    0, 0, 1, 0x78,
                                      0, 3, 7, 0, 0,    0,    1, 0x65, 9, 9, 9, 9,
                                      0, 0, 0, 1, 0x7c, 0x85, 4, 0,    0, 0, 1, 0x1f};
  const std::vector<uint8_t> sent = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x65, 9, 9, 9, 9};
  for (const Mode& mode : kModes) {
    for (size_t maxPayload : {1200, 8, 4}) {  // aggregated, alone, fragmented
      SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(maxPayload));
      H264Packetizer packetizer = packetizerFor(mode, maxPayload);
      MediaBatch batch;
      ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 0, &batch));
      std::vector<int> types;
      expectRfc6184Headers(batch, maxPayload, 1, &types);
      EXPECT_EQ(reassemble(batch), sent);
    }
    const std::vector<uint8_t> reservedOnly = {0, 0, 0, 1, 0x78, 0, 1, 5, 0, 0, 0, 1, 0x1c};
    H264Packetizer packetizer = packetizerFor(mode);
    MediaBatch none;
    EXPECT_FALSE(packetizer.packetize(reservedOnly.data(), reservedOnly.size(), 0, &none));
    EXPECT_TRUE(none.packets.empty());
  }
}

TEST(H264RtpStreamTest, BrokenFragmentSequenceIsRejected) {
  const std::vector<uint8_t> frame = lumo_test::syntheticFrame(3000, false, 1);
  for (const Mode& mode : kModes) {
    H264Packetizer packetizer = packetizerFor(mode);
    MediaBatch batch;
    ASSERT_TRUE(packetizer.packetize(frame.data(), frame.size(), 0, &batch));
    ASSERT_EQ(batch.packets.size(), 3u) << mode.name;
    H264Depacketizer depacketizer;
    EXPECT_TRUE(depacketizer.add(batch.data(batch.packets[0]), batch.packets[0].size));
    EXPECT_FALSE(depacketizer.add(batch.data(batch.packets[0]), batch.packets[0].size));
    EXPECT_TRUE(depacketizer.frame().empty());
  }
}

// A real encoder's stream survives the round trip NAL for NAL.
TEST(H264RtpStreamTest, RealX264StreamRoundTrips) {
  const std::string path = std::string(LUMO_BINARY_DIR) + "/sdk_rtp_test.h264";
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 "
      "-bsf:v h264_mp4toannexb -f h264 " +
      path + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg with libx264 not available";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  ASSERT_GT(stream.size(), 1000u);
  const std::vector<NalUnit> units = splitAnnexB(stream.data(), stream.size());
  ASSERT_GT(units.size(), 25u);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    H264Packetizer packetizer = packetizerFor(mode, kMaxRtpPayload, 9, 100);
    MediaBatch batch;
    ASSERT_TRUE(packetizer.packetize(stream.data(), stream.size(), 0, &batch));
    const std::vector<uint8_t> back = reassemble(batch);
    const std::vector<NalUnit> backUnits = splitAnnexB(back.data(), back.size());
    ASSERT_EQ(backUnits.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      ASSERT_EQ(std::vector<uint8_t>(units[i].data, units[i].data + units[i].size),
                std::vector<uint8_t>(backUnits[i].data, backUnits[i].data + backUnits[i].size))
          << "NAL " << i;
    }
  }
}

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

// A file of 50 pictures, a key frame every 25, packetised access unit by
// access unit and rebuilt packet by packet, decodes with FFmpeg to the
// file's pictures, whatever the payload size. In the Janus mode only the
// first access unit keeps its SPS and PPS, and the rebuilt stream is kept
// from the second key frame on, which decodes only when the packetizer put
// the parameter sets it saw before that key frame. One batch serves every
// access unit, as in the senders, so stale bytes of a larger unit would
// show.
TEST(H264PayloaderTest, RebuiltFromItsSecondKeyFrameTheFileDecodesToTheSamePictures) {
  const std::string source = lumo_test::janusTempPath("payloader-source.h264");
  ASSERT_TRUE(lumo_test::makeTestH264(source, 320, 240, 2));
  const auto units = lumo_test::readAccessUnits(source);
  const auto sourceHashes = lumo_test::frameHashes(source);
  std::remove(source.c_str());
  ASSERT_EQ(units.size(), 50u);
  ASSERT_EQ(sourceHashes.size(), 50u);
  constexpr size_t kSecondKey = 25;

  for (const Mode& mode : kModes) {
    for (size_t maxPayload : {size_t{1200}, size_t{300}, size_t{40}}) {
      SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(maxPayload));
      const size_t keepFrom = mode.repeatParameterSets ? kSecondKey : 0;
      H264Packetizer packetizer = packetizerFor(mode, maxPayload);
      MediaBatch batch;
      std::vector<uint8_t> rebuilt;
      for (size_t i = 0; i < units.size(); ++i) {
        const std::vector<uint8_t> unit =
            i == 0 || !mode.repeatParameterSets ? units[i] : withoutParameterSets(units[i]);
        batch.bytes.clear();
        batch.packets.clear();
        batch.keyFrame = false;
        ASSERT_TRUE(packetizer.packetize(unit.data(), unit.size(), 0, &batch)) << i;
        EXPECT_EQ(batch.keyFrame, i % 25 == 0) << i;
        std::vector<int> types;
        expectRfc6184Headers(batch, maxPayload, batch.packets.front().sequence, &types);
        const std::vector<uint8_t> frame = reassemble(batch);
        ASSERT_FALSE(frame.empty()) << i;
        if (i >= keepFrom) rebuilt.insert(rebuilt.end(), frame.begin(), frame.end());
      }
      const std::string out = lumo_test::janusTempPath("payloader-rebuilt.h264");
      ASSERT_TRUE(lumo_test::writeFile(out, rebuilt));
      EXPECT_EQ(lumo_test::frameHashes(out),
                std::vector<std::string>(sourceHashes.begin() + keepFrom, sourceHashes.end()));
      std::remove(out.c_str());
    }
  }
}

TEST(H264PayloaderTest, NoNalUnitGivesNoPayload) {
  const std::vector<std::vector<uint8_t>> cases = {{0, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {}};
  for (const Mode& mode : kModes) {
    for (const auto& input : cases) {
      H264Packetizer packetizer = packetizerFor(mode);
      MediaBatch batch;
      EXPECT_FALSE(packetizer.packetize(input.data(), input.size(), 0, &batch))
          << mode.name << " " << input.size();
      EXPECT_TRUE(batch.packets.empty());
      EXPECT_TRUE(batch.bytes.empty());
    }
  }
}

}  // namespace
}  // namespace lumo
