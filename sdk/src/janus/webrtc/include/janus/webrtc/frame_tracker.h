// Tells when a received video frame is complete, from the RTP headers alone
// (no payload is kept): a frame is the run of sequence numbers after the
// previous marker up to its own marker, complete when every one of them has
// arrived. A packet given up on abandons its frame.
#ifndef SDK_JANUS_FRAME_TRACKER_H_
#define SDK_JANUS_FRAME_TRACKER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {
namespace janus {

class FrameTracker {
 public:
  struct Frame {
    uint32_t timestamp = 0;
    bool keyFrame = false;
    uint64_t fingerprint = 0;  // of its last packet's payload
    int64_t completeUs = 0;    // when its last missing packet arrived
  };
  struct Packet {
    int64_t sequence = 0;  // extended
    uint32_t timestamp = 0;
    bool marker = false;
    bool key = false;          // carries a key frame's NAL unit (IDR or SPS)
    bool startsKey = false;    // begins with an SPS: the first packet of a key frame
    uint64_t fingerprint = 0;  // of the payload, for a marker packet
    int64_t arrivalUs = 0;
  };

  // Frames the packet completes are appended to done.
  void add(const Packet& packet, std::vector<Frame>* done);
  // The packet will not come: its frame is abandoned.
  void lost(int64_t sequence, std::vector<Frame>* done);

  static constexpr int64_t kSlots = 2048;  // packets a frame may span

 private:
  struct Slot {
    int64_t sequence = -1;
    Packet packet;
  };
  Slot& slot(int64_t sequence) { return slots_[static_cast<size_t>(sequence % kSlots)]; }
  bool holds(int64_t sequence) { return slot(sequence).sequence == sequence; }
  void completeReady(std::vector<Frame>* done);

  std::array<Slot, kSlots> slots_{};
  int64_t next_ = -1;  // first packet of the next frame; -1: waiting for a marker
  int64_t highest_ = -1;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_FRAME_TRACKER_H_
