// Rebuilds an Annex-B access unit from the RTP packets of one frame
// (single NAL unit packets, FU-A fragments and STAP-A aggregates).
#ifndef SDK_RTP_H264_DEPACKETIZER_H_
#define SDK_RTP_H264_DEPACKETIZER_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumo {

class H264Depacketizer {
 public:
  // Starts a new frame.
  void reset();
  // Adds the next packet of the frame, in sequence order. False for a
  // packet that is not H.264 RTP or breaks a fragment; the frame is then bad.
  bool add(const uint8_t* packet, size_t size);
  // The frame so far; empty after a bad packet.
  const std::vector<uint8_t>& frame() const { return frame_; }
  // No bad packet, and no fragment left open.
  bool ok() const { return ok_ && !inFragment_; }
  // Whether a NAL unit of this type (1-23) is in the frame.
  bool has(uint8_t nalType) const { return (nalTypes_ >> (nalType & 0x1f)) & 1; }
  // An IDR slice is in the frame.
  bool keyFrame() const { return has(5); }
  // Moves the frame out (the depacketizer then holds an empty one).
  std::vector<uint8_t> takeFrame() { return std::move(frame_); }

 private:
  void appendNal(const uint8_t* data, size_t size);
  bool fail();

  std::vector<uint8_t> frame_;
  uint32_t nalTypes_ = 0;
  bool inFragment_ = false;
  bool ok_ = true;
};

}  // namespace lumo

#endif  // SDK_RTP_H264_DEPACKETIZER_H_
