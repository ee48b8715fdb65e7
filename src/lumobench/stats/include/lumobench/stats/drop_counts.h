// What lumobench's own media path did not carry: packets it built but could
// not send (refused by the kernel, SRTP or the ICE agent), packets it
// received and dropped unread (streams beyond the ones it tracks), and the
// key frame requests (PLI) its subscribers sent after a picture broke. Loss
// a user sees may be the tool's own when these are not 0.
#ifndef LUMOBENCH_DROP_COUNTS_H_
#define LUMOBENCH_DROP_COUNTS_H_

#include <zarvo/lumo/stats.h>

#include <cstdint>
#include <string>

struct DropCounts {
  int64_t sent = 0;         // packets that left, audio and video
  int64_t sendDropped = 0;  // packets built to send that never left
  int64_t receiveDropped = 0;
  int64_t plisSent = 0;

  // One user's counts from its audio and video statistics.
  static DropCounts of(const zarvo::lumo::MediaStats& audio, const zarvo::lumo::MediaStats& video);
  DropCounts& operator+=(const DropCounts& other);
  // Dropped sends as a percentage of the packets lumobench tried to send;
  // 0 when it tried none.
  double sendDroppedPercent() const;
  // As the test report shows them: "send dropped:3 of 1203,receive
  // dropped:0,pli sent:2" (dropped of tried to send).
  std::string text() const;
};

#endif  // LUMOBENCH_DROP_COUNTS_H_
