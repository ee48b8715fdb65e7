// RTP payloads of one H.264 access unit (RFC 6184, packetisation mode 1):
// consecutive small NAL units share a STAP-A, a unit too large for one
// packet is cut into FU-A fragments, any other goes alone; units of the
// types RTP reserves are left out (sentOverRtp). An IDR picture that comes
// without SPS and PPS gets the last ones seen put before it.
#ifndef SDK_JANUS_H264_PAYLOADER_H_
#define SDK_JANUS_H264_PAYLOADER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "janus/webrtc/packet_batch.h"
#include "rtp/h264_packetizer.h"

namespace lumo {
namespace janus {

class H264Payloader {
 public:
  explicit H264Payloader(size_t maxPayload = 1200) : maxPayload_(maxPayload) {}

  // Adds the payloads of an Annex-B access unit to *out, in order, each
  // after headroom zero bytes (room for the RTP header); false, adding
  // nothing, for no NAL unit.
  bool packetize(const uint8_t* accessUnit, size_t size, size_t headroom, PacketBatch* out);
  // Whether the last access unit held an IDR slice.
  bool lastWasKey() const { return lastWasKey_; }

 private:
  struct Unit {
    const uint8_t* data;
    size_t size;
  };
  void flushAggregate(std::vector<Unit>* pending, size_t headroom, PacketBatch* out);
  void fragment(const Unit& unit, size_t headroom, PacketBatch* out);

  const size_t maxPayload_;
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  std::vector<NalUnit> split_;  // the parts below keep their capacity between access units
  std::vector<Unit> units_;
  std::vector<Unit> pending_;  // small units waiting to be aggregated
  bool lastWasKey_ = false;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_H264_PAYLOADER_H_
