/*
 * Feeds FrameTracker scripted packet arrivals and losses and checks which frames it reports, in
 * what order and with what completion time. Each case gets a new tracker; packetOf derives a
 * packet's fields from its sequence number, so a script needs only numbers and times.
 */
#include "janus/webrtc/frame_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumo {
namespace janus {
namespace {

// Frame f (0-based) is packets 3f..3f+2, timestamp 3000 f, the marker on the
// last; frame 0 is a key frame that starts with its SPS.
FrameTracker::Packet packetOf(int64_t sequence, int64_t arrivalUs) {
  FrameTracker::Packet p;
  p.sequence = sequence;
  // The integer division comes first: packet 5 gives 5 / 3 * 3000 = 3000, the same as packets 3
  // and 4.
  p.timestamp = static_cast<uint32_t>(sequence / 3 * 3000);
  p.marker = sequence % 3 == 2;
  p.key = sequence < 3;
  p.startsKey = sequence == 0;
  // The tracker takes a frame's fingerprint from its marker packet, so the others can carry 0.
  p.fingerprint = p.marker ? 1000 + sequence / 3 : 0;
  p.arrivalUs = arrivalUs;
  return p;
}

struct Arrival {
  int64_t sequence;  // -1 - s: packet s is given up on
  int64_t atUs;
};

TEST(FrameTrackerTest, FramesCompleteWhenTheirLastMissingPacketArrives) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<uint64_t> frames;  // fingerprints, in the order reported
    // The latest arrival among a frame's own packets, not the time of the report: frame 1001 keeps
    // 6 even when packet 1, arriving at 90, is what releases it.
    std::vector<int64_t> completeUs;
    int keyFrames;
  };
  const Case cases[] = {
      {"in order", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, {1000, 1001}, {3, 6}, 1},
      {"a retransmission completes the frame late",
       {{0, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {1, 90}},
       {1000, 1001},
       {90, 6},
       1},
      {"a packet given up on drops its frame only",
       {{0, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {-2, 50}, {6, 7}, {7, 8}, {8, 9}},
       {1001, 1002},
       {6, 9},
       0},
      {"joining mid-frame waits for the next marker",
       {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}},
       {1001},
       {6},
       0},
      {"duplicates count once",
       {{0, 1}, {1, 2}, {1, 2}, {2, 3}, {2, 3}, {3, 4}, {4, 5}, {5, 6}},
       {1000, 1001},
       {3, 6},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameTracker tracker;
    std::vector<FrameTracker::Frame> done;
    for (const Arrival& a : c.arrivals) {
      if (a.sequence < 0) {
        // -2 gives up packet 1: the tracker skips past the marker in packet 2 and at once reports
        // the waiting frame 1001.
        tracker.lost(-1 - a.sequence, &done);
      } else {
        tracker.add(packetOf(a.sequence, a.atUs), &done);
      }
    }
    std::vector<uint64_t> fingerprints;
    std::vector<int64_t> times;
    int keys = 0;
    for (const auto& frame : done) {
      fingerprints.push_back(frame.fingerprint);
      times.push_back(frame.completeUs);
      keys += frame.keyFrame ? 1 : 0;
    }
    EXPECT_EQ(fingerprints, c.frames);
    EXPECT_EQ(times, c.completeUs);
    EXPECT_EQ(keys, c.keyFrames);
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
