// Where the units of one encoded frame lie in its buffer: for H.264 one
// entry per NAL unit, its offset pointing just past the unit's start code.
#ifndef KIT_MODULES_INCLUDE_RTP_FRAGMENTATION_HEADER_H_
#define KIT_MODULES_INCLUDE_RTP_FRAGMENTATION_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtc_base/kit_export.h"

namespace webrtc {

class KIT_EXPORT RTPFragmentationHeader {
 public:
  // Resizes every vector to size entries (new entries are 0).
  void VerifyAndAllocateFragmentationHeader(size_t size) {
    fragmentationVectorSize = static_cast<uint16_t>(size);
    fragmentationOffset.resize(size, 0);
    fragmentationLength.resize(size, 0);
    fragmentationTimeDiff.resize(size, 0);
    fragmentationPlType.resize(size, 0);
  }

  uint16_t fragmentationVectorSize = 0;
  std::vector<size_t> fragmentationOffset;
  std::vector<size_t> fragmentationLength;
  std::vector<uint16_t> fragmentationTimeDiff;
  std::vector<uint8_t> fragmentationPlType;
};

}  // namespace webrtc

#endif  // KIT_MODULES_INCLUDE_RTP_FRAGMENTATION_HEADER_H_
