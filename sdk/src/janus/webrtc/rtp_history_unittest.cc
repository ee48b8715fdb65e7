/*
 * Checks RtpHistory with a table of cases: each stores a run of packets, asks for one back and
 * compares it byte for byte. The runs are sized so that slots, ring bytes or sequence numbers run
 * out or wrap.
 */
#include "janus/webrtc/rtp_history.h"

#include <gtest/gtest.h>

#include <numeric>

namespace lumo {
namespace janus {
namespace {

// The first byte depends on the sequence, so a neighbour's packet would not match: 100 gives 700,
// cut to 188, and 101 starts at 195.
std::vector<uint8_t> packetOf(uint16_t sequence, size_t size) {
  std::vector<uint8_t> packet(size);
  std::iota(packet.begin(), packet.end(), static_cast<uint8_t>(sequence * 7));
  return packet;
}

struct Sent {
  uint16_t first;
  int count;
  size_t size;
};

// slots is a power of two in each case, because the history finds a slot by masking with slots -
// 1.
struct Case {
  const char* name;
  size_t slots;
  size_t bytes;
  Sent sent;
  uint16_t asked;
  bool kept;
};

// A packet is kept while neither its slot nor its bytes were taken by a
// newer one; what comes back is the packet stored, byte for byte.
TEST(RtpHistoryTest, KeepsThePacketsNotWrittenOver) {
  // Six packets of 200 bytes write 1200 into a ring of 1000: packet 0 is 1200 behind and lost,
  // packet 1 exactly 1000 behind and kept.
  const Case cases[] = {
      {"the last one", 16, 4096, {100, 5, 200}, 104, true},
      {"the first of a few", 16, 4096, {100, 5, 200}, 100, true},
      {"never sent", 16, 4096, {100, 5, 200}, 105, false},
      {"its slot taken", 16, 1 << 20, {100, 17, 200}, 100, false},
      {"the oldest with a slot", 16, 1 << 20, {100, 17, 200}, 101, true},
      {"its bytes written over", 64, 1000, {0, 6, 200}, 0, false},
      {"the oldest whole in the ring", 64, 1000, {0, 6, 200}, 1, true},
      {"moved to the ring's start", 64, 1000, {0, 6, 300}, 3, true},
      {"across the sequence wrap", 16, 4096, {65533, 5, 100}, 1, true},
      {"before the sequence wrap", 16, 4096, {65533, 5, 100}, 65534, true},
      {"larger than the ring", 16, 100, {7, 1, 101}, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpHistory history(c.slots, c.bytes);
    for (int i = 0; i < c.sent.count; ++i) {
      const uint16_t sequence = static_cast<uint16_t>(c.sent.first + i);
      const auto packet = packetOf(sequence, c.sent.size);
      history.store(sequence, packet.data(), packet.size());
    }
    // The byte already there shows that copy appends, and that it leaves the vector alone when it
    // fails.
    std::vector<uint8_t> out = {0xee};
    EXPECT_EQ(history.copy(c.asked, &out), c.kept);
    if (c.kept) {
      std::vector<uint8_t> expected = {0xee};
      const auto packet = packetOf(c.asked, c.sent.size);
      expected.insert(expected.end(), packet.begin(), packet.end());
      EXPECT_EQ(out, expected);
    } else {
      EXPECT_EQ(out.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
