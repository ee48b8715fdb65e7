#include "janus/webrtc/rtcp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lumo {
namespace janus {
namespace {

// The cumulative loss of a report block is a signed 24-bit field: what we
// write must read back as the count, or as its nearest end when it does not
// fit (a wrapped count would tell the server the opposite of the truth).
TEST(RtcpReportBlockTest, CumulativeLostReadsBackOrSaturates) {
  const struct {
    int32_t written;
    int32_t read;
  } kCases[] = {
      {0, 0},
      {5, 5},
      {-3, -3},
      {0x7fffff, 0x7fffff},
      {0x800000, 0x7fffff},
      {0x12345678, 0x7fffff},
      {-0x800000, -0x800000},
      {-0x900000, -0x800000},
  };
  for (const auto& c : kCases) {
    ReportBlock block;
    block.ssrc = 42;
    block.fractionLost = 7;
    block.cumulativeLost = c.written;
    block.highestSequence = 70000;
    std::vector<uint8_t> packet;
    appendReceiverReport(&packet, 1, {block});
    std::vector<ReportBlock> read;
    RtcpHandler handler;
    handler.reportBlock = [&read](const ReportBlock& b) { read.push_back(b); };
    ASSERT_TRUE(parseRtcp(packet.data(), packet.size(), handler));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].cumulativeLost, c.read) << c.written;
    EXPECT_EQ(read[0].fractionLost, 7) << c.written;
    EXPECT_EQ(read[0].highestSequence, 70000u) << c.written;
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
