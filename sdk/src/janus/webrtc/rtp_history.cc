#include "janus/webrtc/rtp_history.h"

#include <cstring>

namespace lumo {
namespace janus {

RtpHistory::RtpHistory(size_t slots, size_t bytes) : slots_(slots), ring_(bytes) {}

void RtpHistory::store(uint16_t sequence, const uint8_t* packet, size_t size) {
  Slot& slot = slots_[sequence & (slots_.size() - 1)];
  slot.used = false;
  if (size == 0 || size > ring_.size()) return;
  // A packet never wraps: one that does not fit before the ring's end
  // starts again at its beginning.
  const size_t offset = static_cast<size_t>(written_ % ring_.size());
  if (offset + size > ring_.size()) written_ += ring_.size() - offset;
  slot.start = written_;
  slot.size = static_cast<uint32_t>(size);
  slot.sequence = sequence;
  slot.used = true;
  std::memcpy(ring_.data() + written_ % ring_.size(), packet, size);
  written_ += size;
}

bool RtpHistory::copy(uint16_t sequence, std::vector<uint8_t>* out) const {
  const Slot& slot = slots_[sequence & (slots_.size() - 1)];
  if (!slot.used || slot.sequence != sequence) return false;
  if (written_ - slot.start > ring_.size()) return false;  // bytes written over
  const uint8_t* begin = ring_.data() + slot.start % ring_.size();
  out->insert(out->end(), begin, begin + slot.size);
  return true;
}

}  // namespace janus
}  // namespace lumo
