#include "janus/webrtc/frame_tracker.h"

#include <algorithm>

namespace lumo {
namespace janus {

void FrameTracker::add(const Packet& packet, std::vector<Frame>* done) {
  const int64_t sequence = packet.sequence;
  if (sequence < 0) return;
  if (next_ >= 0 && sequence - next_ >= kSlots) next_ = -1;  // too far ahead: start again
  if (next_ < 0) {
    if (!packet.startsKey) {
      // The frame in progress began before we knew it: the next one is the first.
      if (packet.marker) next_ = sequence + 1;
      highest_ = sequence;
      return;
    }
    next_ = sequence;
  }
  if (sequence < next_ || holds(sequence)) return;  // its frame is done, or a duplicate
  slot(sequence) = Slot{sequence, packet};
  const bool fillsGap = sequence < highest_;
  if (sequence > highest_) highest_ = sequence;
  if (packet.marker || fillsGap) completeReady(done);
}

void FrameTracker::completeReady(std::vector<Frame>* done) {
  while (next_ >= 0) {
    Frame frame;
    int64_t s = next_;
    for (; holds(s); ++s) {
      const Packet& packet = slot(s).packet;
      frame.keyFrame = frame.keyFrame || packet.key;
      frame.completeUs = std::max(frame.completeUs, packet.arrivalUs);
      if (packet.marker) break;
    }
    if (!holds(s)) return;  // a gap, or no marker yet
    frame.timestamp = slot(s).packet.timestamp;
    frame.fingerprint = slot(s).packet.fingerprint;
    done->push_back(frame);
    next_ = s + 1;
  }
}

void FrameTracker::lost(int64_t sequence, std::vector<Frame>* done) {
  if (next_ < 0 || sequence < next_) return;
  for (int64_t s = sequence + 1; s <= highest_; ++s) {
    if (holds(s) && slot(s).packet.marker) {
      next_ = s + 1;
      completeReady(done);
      return;
    }
  }
  next_ = -1;  // its frame ends with a marker still to come
}

}  // namespace janus
}  // namespace lumo
