/*
 * Checks the shared packets against what a separate packetiser per publisher would have built.
 * Each test asks packetsOf() for a frame, fills a batch from the result and passes the batch to
 * one common comparison, so sharing has to be invisible in sizes, sequence numbers, headers and
 * payload.
 */
#include "embedded/clip_packets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rtp/h264_packetizer.h"
#include "testing/sdk_testutil.h"

namespace lumo {
namespace {

// What one publisher's batch must hold: the packets a packetiser of its own
// would have built, under its SSRC and sequence numbers.
void expectPacketsOfOwnPacketizer(const MediaBatch& shared, const std::vector<uint8_t>& frame,
                                  uint32_t rtpTimestamp, uint32_t ssrc, uint16_t firstSequence) {
  H264Packetizer own(ssrc, firstSequence);
  MediaBatch expected;
  ASSERT_TRUE(own.packetize(frame.data(), frame.size(), rtpTimestamp, &expected));
  ASSERT_EQ(shared.packets.size(), expected.packets.size());
  EXPECT_EQ(shared.ssrc, ssrc);
  EXPECT_EQ(shared.keyFrame, expected.keyFrame);
  EXPECT_EQ(shared.rtpTimestamp, rtpTimestamp);
  for (size_t i = 0; i < expected.packets.size(); ++i) {
    const RtpPacketRef& got = shared.packets[i];
    const RtpPacketRef& want = expected.packets[i];
    EXPECT_EQ(got.size, want.size) << "packet " << i;
    EXPECT_EQ(got.sequence, want.sequence) << "packet " << i;
    // Marker and timestamp are compared from the parsed headers. SSRC and sequence number are not,
    // because the shared bytes hold placeholders there; the publisher's values are checked above
    // in the batch and its packet list.
    RtpHeader gotHeader;
    RtpHeader wantHeader;
    size_t gotSize = 0;
    size_t wantSize = 0;
    ASSERT_TRUE(parseRtpHeader(shared.data(got), got.size, &gotHeader, &gotSize));
    ASSERT_TRUE(parseRtpHeader(expected.data(want), want.size, &wantHeader, &wantSize));
    EXPECT_EQ(gotHeader.marker, wantHeader.marker) << "packet " << i;
    EXPECT_EQ(gotHeader.timestamp, wantHeader.timestamp) << "packet " << i;
    EXPECT_EQ(0, std::memcmp(shared.data(got) + gotSize, expected.data(want) + wantSize,
                             got.size - gotSize))
        << "payload of packet " << i;
  }
}

TEST(ClipPacketsTest, PublishersOfOneFrameShareItsBytesUnderTheirOwnHeaders) {
  ClipPackets clip;
  const std::vector<uint8_t> frame = lumo_test::syntheticFrame(5000, true, 3);
  // A copy at another address, so a match has to come from the content and not from the pointer.
  const std::vector<uint8_t> sameFrameElsewhere = frame;
  const auto first = clip.packetsOf(frame.data(), frame.size(), 3600);
  const auto second = clip.packetsOf(sameFrameElsewhere.data(), sameFrameElsewhere.size(), 3600);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second) << "an equal frame is packetised once";

  struct Publisher {
    uint32_t ssrc;
    uint16_t sequence;
  };
  // The second one's sequence numbers wrap inside the frame.
  Publisher publishers[] = {{0x1111, 100}, {0x2222, 65534}};
  MediaBatch batches[2];
  for (int p = 0; p < 2; ++p) {
    const uint16_t start = publishers[p].sequence;
    ClipPackets::fill(*first, publishers[p].ssrc, &publishers[p].sequence, &batches[p]);
    expectPacketsOfOwnPacketizer(batches[p], frame, 3600, publishers[p].ssrc, start);
    // For the second publisher the numbers run 65534, 65535, 0 and on, so the expected end is cast
    // back to 16 bits.
    EXPECT_EQ(publishers[p].sequence, static_cast<uint16_t>(start + batches[p].packets.size()));
  }
  EXPECT_TRUE(batches[0].bytes.empty());
  EXPECT_EQ(batches[0].sharedBytes, batches[1].sharedBytes) << "the bytes are never copied";
}

TEST(ClipPacketsTest, OnlyAnEqualFrameAtTheSameTimeIsShared) {
  ClipPackets clip;
  std::vector<uint8_t> frame = lumo_test::syntheticFrame(3000, false, 9);
  const auto original = clip.packetsOf(frame.data(), frame.size(), 0);
  EXPECT_NE(clip.packetsOf(frame.data(), frame.size(), 90), original) << "another timestamp";
  // Address, size and timestamp stay as they were for original, so the one flipped bit is all that
  // tells the frames apart.
  frame[frame.size() / 2] ^= 1;
  const auto changed = clip.packetsOf(frame.data(), frame.size(), 0);
  EXPECT_NE(changed, original) << "a frame changed in the same buffer";
  MediaBatch batch;
  uint16_t sequence = 7;
  ClipPackets::fill(*changed, 5, &sequence, &batch);
  expectPacketsOfOwnPacketizer(batch, frame, 0, 5, 7);

  // Many clips interleaved: every frame still gets its own packets.
  for (uint32_t seed = 0; seed < 20; ++seed) {
    // Twenty different frames go round the eight slots at least twice, so entries are replaced
    // while the loop runs.
    const std::vector<uint8_t> other = lumo_test::syntheticFrame(1500 + seed * 97, seed == 0, seed);
    const auto packets = clip.packetsOf(other.data(), other.size(), seed * 3600);
    ASSERT_TRUE(packets);
    MediaBatch otherBatch;
    uint16_t otherSequence = 1;
    ClipPackets::fill(*packets, 9, &otherSequence, &otherBatch);
    expectPacketsOfOwnPacketizer(otherBatch, other, seed * 3600, 9, 1);
  }
  // No stored frame has size 0, so the search misses and the packetiser's refusal comes back as
  // null.
  EXPECT_FALSE(clip.packetsOf(frame.data(), 0, 0)) << "no NAL unit, no packets";
}

}  // namespace
}  // namespace lumo
