// The RTP packets of the frames that publishers send, built once per frame
// and shared: simulated publishers replay the same clip, so the frame that
// one of them hands the service is, byte for byte, the frame the others hand
// it a moment later. The first packetises it; the others find it here (by
// its bytes, compared in full) and share the packets by reference.
//
// The shared bytes are the packets as the packetiser lays them out, with a
// placeholder SSRC and sequence numbers: what belongs to one publisher
// (SSRC, sequence numbers) stays in its own MediaBatch.
#ifndef SDK_SERVICE_CLIP_PACKETS_H_
#define SDK_SERVICE_CLIP_PACKETS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtc_base/mutex.h"
#include "rtp/rtp_packet.h"

namespace lumo {

// One frame's packets, immutable once built.
struct ClipFramePackets {
  std::vector<uint8_t> frame;  // the frame as given, to recognise it
  uint32_t rtpTimestamp = 0;
  // bytes (shared by every batch of the frame) and packets (offsets, sizes,
  // sequence numbers from 0).
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::vector<RtpPacketRef> packets;
  bool keyFrame = false;
};

class ClipPackets {
 public:
  // The one of the process; each user keeps it alive.
  static std::shared_ptr<ClipPackets> shared();

  // The packets of this frame: those of an equal recent frame (same bytes,
  // same RTP timestamp), else packetised now. Null for a frame without a
  // NAL unit.
  std::shared_ptr<const ClipFramePackets> packetsOf(const uint8_t* frame, size_t size,
                                                    uint32_t rtpTimestamp);

  // Fills batch (emptied before) with the frame's packets for one publisher:
  // its SSRC, its sequence numbers from *sequence (advanced), the shared bytes.
  static void fill(const ClipFramePackets& packets, uint32_t ssrc, uint16_t* sequence,
                   MediaBatch* batch);

 private:
  static std::shared_ptr<const ClipFramePackets> build(const uint8_t* frame, size_t size,
                                                       uint32_t rtpTimestamp);

  // The last few frames: publishers of one clip send each frame within a
  // few milliseconds of one another, and a room of several clips interleaves
  // a few of them.
  static constexpr size_t kRecent = 8;
  rtc::Mutex mutex_;  // guards recent_ and next_
  std::array<std::shared_ptr<const ClipFramePackets>, kRecent> recent_ GUARDED_BY(mutex_);
  size_t next_ GUARDED_BY(mutex_) = 0;  // the slot the next new frame takes
};

}  // namespace lumo

#endif  // SDK_SERVICE_CLIP_PACKETS_H_
