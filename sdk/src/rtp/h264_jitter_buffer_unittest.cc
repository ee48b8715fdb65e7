/*
 * Feeds H264JitterBuffer the packets of a synthetic stream in many orders and checks which frames
 * come out. Each Case turns a TestStream into steps, each a packet to insert or to give up, and
 * lists the frames expected. The handler gets the frame number back from the RTP timestamp, then
 * compares the bytes and the key flag with the original. A separate test follows a sender that
 * jumps to new sequence numbers.
 */
#include "rtp/h264_jitter_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "rtp/h264_packetizer.h"
#include "testing/sdk_testutil.h"

namespace lumo {
namespace {

// Eight frames, key frames at 0 and 4, of one to five packets each, whose
// sequence numbers wrap in frame 1.
class TestStream {
 public:
  static constexpr size_t kFrames = 8;

  TestStream() {
    // Five packets from 65531 use the numbers up to 65535, and the sixth has number 0.
    H264Packetizer packetizer(0x42, 65531);
    const size_t slices[kFrames] = {2500, 2000, 500, 1000, 2500, 500, 2000, 1000};
    for (size_t f = 0; f < kFrames; ++f) {
      frames_.push_back(lumo_test::syntheticFrame(slices[f], f % 4 == 0, static_cast<uint32_t>(f)));
      MediaBatch batch;
      packetizer.packetize(frames_[f].data(), frames_[f].size(), static_cast<uint32_t>(f * 3600),
                           &batch);
      std::vector<size_t> indices;
      for (const RtpPacketRef& ref : batch.packets) {
        // Indices count through the whole stream, not within a frame, so one number names a packet
        // in a step.
        indices.push_back(packets_.size());
        packets_.emplace_back(batch.data(ref), batch.data(ref) + ref.size);
      }
      frameIndices_.push_back(indices);
    }
  }

  const std::vector<uint8_t>& frame(size_t f) const { return frames_[f]; }
  const std::vector<uint8_t>& packet(size_t i) const { return packets_[i]; }
  const std::vector<size_t>& packetsOf(size_t f) const { return frameIndices_[f]; }
  std::vector<size_t> all() const {
    std::vector<size_t> order(packets_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
  }
  uint16_t sequenceOf(size_t i) const {
    return static_cast<uint16_t>((packets_[i][2] << 8) | packets_[i][3]);
  }

 private:
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<std::vector<uint8_t>> packets_;
  std::vector<std::vector<size_t>> frameIndices_;
};

// A step feeds a packet, or says that one will not come.
struct Step {
  size_t packet;
  bool giveUp = false;
};
using Steps = std::vector<Step>;

Steps feed(const std::vector<size_t>& order) {
  Steps steps;
  for (size_t i : order) steps.push_back({i});
  return steps;
}

// The packet must be in order, since erasing end() is undefined.
std::vector<size_t> without(std::vector<size_t> order, size_t packet) {
  order.erase(std::find(order.begin(), order.end(), packet));
  return order;
}

// Moves packet so that it comes right after the packet `after`.
std::vector<size_t> moved(std::vector<size_t> order, size_t packet, size_t after) {
  order = without(order, packet);
  order.insert(std::find(order.begin(), order.end(), after) + 1, packet);
  return order;
}

// steps is a function so that the static table needs no stream; each test builds its own and
// passes it in.
struct Case {
  const char* name;
  size_t window;
  std::function<Steps(const TestStream&)> steps;
  std::vector<size_t> frames;  // handed on, in this order
};

// These lists stand before kCases because it copies them while it is initialised, in order of
// definition.
const std::vector<size_t> kAll = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<size_t> kFromSecondKey = {4, 5, 6, 7};
// Losing frame 1 also costs frames 2 and 3: after a loss nothing is handed on until a key frame
// with its SPS and PPS, here frame 4.
const std::vector<size_t> kFirstKeyThenSecond = {0, 4, 5, 6, 7};

// A gap is dropped once more than window markers are buffered behind it. Eight frames can never
// exceed a window of 8, so those cases settle a loss only through giveUp(), while a window of 2 is
// passed by the third marker.
const Case kCases[] = {
    {"InOrder", 8, [](const TestStream& s) { return feed(s.all()); }, kAll},
    {"EachFrameReversed", 8,
     [](const TestStream& s) {
       std::vector<size_t> order;
       for (size_t f = 0; f < TestStream::kFrames; ++f) {
         // The packet that begins the frame comes last, so the buffer must not start at the first
         // one it sees.
         order.insert(order.end(), s.packetsOf(f).rbegin(), s.packetsOf(f).rend());
       }
       return feed(order);
     },
     kAll},
    {"EveryPacketTwiceAndTheStreamAgain", 8,
     [](const TestStream& s) {
       std::vector<size_t> order;
       // A copy right behind finds its slot taken or its frame already handed on; the second pass
       // lies wholly below floor_.
       for (size_t i : s.all()) order.insert(order.end(), {i, i});
       const std::vector<size_t> again = s.all();
       order.insert(order.end(), again.begin(), again.end());
       return feed(order);
     },
     kAll},
    {"FramesTwoAndThreeSwapped", 8,
     [](const TestStream& s) {
       std::vector<size_t> order;
       for (size_t f : {0, 1, 3, 2, 4, 5, 6, 7}) {
         order.insert(order.end(), s.packetsOf(f).begin(), s.packetsOf(f).end());
       }
       return feed(order);
     },
     kAll},
    {"JoinedAtAPredictedFrame", 8,
     [](const TestStream& s) {
       std::vector<size_t> order = s.all();
       // The index of frame 1's first packet equals the number of packets in frame 0, so exactly
       // that frame is cut off.
       order.erase(order.begin(), order.begin() + s.packetsOf(1)[0]);
       return feed(order);
     },
     kFromSecondKey},
    {"JoinedInsideAFrame", 8,
     [](const TestStream& s) {
       std::vector<size_t> order = s.all();
       order.erase(order.begin(), order.begin() + s.packetsOf(0)[3]);
       return feed(order);
     },
     kFromSecondKey},
    {"LostPacketPassedByTheWindow", 2,
     [](const TestStream& s) { return feed(without(s.all(), s.packetsOf(1)[1])); },
     kFirstKeyThenSecond},
    {"LostMarkerPassedByTheWindow", 2,
     [](const TestStream& s) { return feed(without(s.all(), s.packetsOf(1).back())); },
     kFirstKeyThenSecond},
    {"LostPacketGivenUp", 8,
     [](const TestStream& s) {
       const size_t lost = s.packetsOf(1)[1];
       Steps steps = feed(without(s.all(), lost));
       // Without the lost packet, later ones sit one place earlier, so this step lands just behind
       // frame 2's first packet. By then highest_ is past the gap, which giveUp() needs to act on
       // it.
       steps.insert(steps.begin() + s.packetsOf(2)[0], Step{lost, true});
       return steps;
     },
     kFirstKeyThenSecond},
    {"LatePacketWithinTheWindow", 2,
     [](const TestStream& s) {
       // Frames 2 and 3 have ended behind the gap by then: two, not more than the window, so it is
       // still waited for.
       return feed(moved(s.all(), s.packetsOf(1)[1], s.packetsOf(3).back()));
     },
     kAll},
    {"LatePacketBehindTheWindow", 2,
     [](const TestStream& s) {
       // Frame 4 was the third to end behind the gap, so frame 1 was dropped before its packet
       // came.
       return feed(moved(s.all(), s.packetsOf(1)[1], s.packetsOf(5).back()));
     },
     kFirstKeyThenSecond},
    {"GivenUpPacketArrivesLate", 8,
     [](const TestStream& s) {
       const size_t lost = s.packetsOf(1)[1];
       Steps steps = feed(without(s.all(), lost));
       steps.insert(steps.begin() + s.packetsOf(2)[0], Step{lost, true});
       steps.push_back(Step{lost});
       return steps;
     },
     kFirstKeyThenSecond},
    {"KeyFrameWithoutItsParameterSets",
     2,
     [](const TestStream& s) { return feed(without(s.all(), s.packetsOf(4)[0])); },
     {0, 1, 2, 3}},
};

class H264JitterBufferTest : public testing::TestWithParam<Case> {};

TEST_P(H264JitterBufferTest, HandsOnWholeFramesInOrderFromAKeyFrame) {
  const TestStream stream;
  std::vector<size_t> got;
  H264JitterBuffer buffer(
      [&](const std::vector<uint8_t>& unit, uint32_t timestamp, bool key) {
        const size_t f = timestamp / 3600;
        // A failed ASSERT_LT leaves only the handler, but it keeps a bad index away from
        // stream.frame().
        ASSERT_LT(f, TestStream::kFrames);
        EXPECT_EQ(unit, stream.frame(f)) << "frame " << f;
        EXPECT_EQ(key, f % 4 == 0) << "frame " << f;
        got.push_back(f);
      },
      GetParam().window);
  for (const Step& step : GetParam().steps(stream)) {
    if (step.giveUp) {
      buffer.giveUp(stream.sequenceOf(step.packet));
    } else {
      buffer.insert(stream.packet(step.packet).data(), stream.packet(step.packet).size());
    }
  }
  EXPECT_EQ(got, GetParam().frames);
  EXPECT_EQ(buffer.framesDelivered(), static_cast<int64_t>(got.size()));
}

INSTANTIATE_TEST_SUITE_P(Orders, H264JitterBufferTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A sender that starts again with other sequence numbers is followed from
// its first key frame; packets that are not RTP are ignored.
TEST(H264JitterBufferRestartTest, NewSequenceNumbersStartANewStream) {
  const TestStream stream;
  std::vector<uint32_t> timestamps;
  H264JitterBuffer buffer([&](const std::vector<uint8_t>&, uint32_t timestamp, bool) {
    timestamps.push_back(timestamp);
  });
  const uint8_t junk[] = {0x12, 0x34};
  buffer.insert(junk, sizeof junk);
  for (size_t i : stream.packetsOf(0))
    buffer.insert(stream.packet(i).data(), stream.packet(i).size());
  // The same frames again, 20000 sequence numbers on and a second later.
  for (size_t i : stream.all()) {
    std::vector<uint8_t> packet = stream.packet(i);
    // The first packet goes from 65531 to 85531 - 65536 = 19995. That is far more than kMaxJump
    // ahead of the last one, so the buffer restarts instead of waiting for the numbers between.
    const uint16_t sequence = static_cast<uint16_t>(stream.sequenceOf(i) + 20000);
    packet[2] = static_cast<uint8_t>(sequence >> 8);
    packet[3] = static_cast<uint8_t>(sequence);
    packet[4] ^= 0x01;  // timestamp + 2^24
    buffer.insert(packet.data(), packet.size());
  }
  // One frame from before the jump and eight after it.
  ASSERT_EQ(timestamps.size(), 9u);
  EXPECT_EQ(timestamps[0], 0u);
  EXPECT_EQ(timestamps[1], 1u << 24);
  EXPECT_EQ(timestamps[8], (1u << 24) + 7 * 3600);
  // The restart clears the buffer without counting a loss, and the junk was refused before it
  // could count.
  EXPECT_EQ(buffer.framesIncomplete(), 0);
}

}  // namespace
}  // namespace lumo
