// RTP payloads of one H.264 access unit (RFC 6184, packetisation mode 1):
// consecutive small NAL units share a STAP-A, a unit too large for one
// packet is cut into FU-A fragments, any other goes alone. An IDR picture
// that comes without SPS and PPS gets the last ones seen put before it.
#ifndef SDK_JANUS_H264_PAYLOADER_H_
#define SDK_JANUS_H264_PAYLOADER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {
namespace janus {

class H264Payloader {
 public:
  explicit H264Payloader(size_t maxPayload = 1200) : maxPayload_(maxPayload) {}

  // The payloads of an Annex-B access unit, in order; empty for no NAL unit.
  std::vector<std::vector<uint8_t>> payloads(const uint8_t* accessUnit, size_t size);
  // Whether the last access unit held an IDR slice.
  bool lastWasKey() const { return lastWasKey_; }

 private:
  struct Unit {
    const uint8_t* data;
    size_t size;
  };
  void flushAggregate(std::vector<Unit>* pending, std::vector<std::vector<uint8_t>>* out);
  void fragment(const Unit& unit, std::vector<std::vector<uint8_t>>* out);

  const size_t maxPayload_;
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  bool lastWasKey_ = false;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_H264_PAYLOADER_H_
