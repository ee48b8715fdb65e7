/*
 * Turns one H.264 access unit into RTP payloads of at most maxPayload_ bytes, each behind headroom
 * bytes left for the caller's header. packetize gathers the units to send, then aggregates small
 * ones (STAP-A), sends those that just fit alone and splits larger ones (FU-A), keeping their
 * order. sps_ and pps_ outlive the call, so that a later IDR picture without parameter sets gets
 * the last ones seen.
 */
#include "janus/webrtc/h264_payloader.h"

#include <algorithm>
#include <cstring>

namespace lumo {
namespace janus {
namespace {

constexpr uint8_t kIdr = 5;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;

uint8_t typeOf(const uint8_t* nal) { return nal[0] & 0x1f; }

// A new payload of the batch: headroom zero bytes.
std::vector<uint8_t>& addPayload(PacketBatch* out, size_t headroom) {
  std::vector<uint8_t>& packet = out->add();
  packet.resize(headroom);
  return packet;
}

void append(std::vector<uint8_t>* packet, const uint8_t* data, size_t size) {
  const size_t at = packet->size();
  packet->resize(at + size);
  std::memcpy(packet->data() + at, data, size);
}

}  // namespace

bool H264Payloader::packetize(const uint8_t* accessUnit, size_t size, size_t headroom,
                              PacketBatch* out) {
  splitAnnexB(accessUnit, size, &split_);
  bool hasSps = false, hasPps = false, hasIdr = false, any = false;
  for (const NalUnit& n : split_) {
    if (n.size == 0 || !sentOverRtp(n.data[0])) continue;
    any = true;
    const uint8_t type = typeOf(n.data);
    if (type == kSps) {
      sps_.assign(n.data, n.data + n.size);
      hasSps = true;
    } else if (type == kPps) {
      pps_.assign(n.data, n.data + n.size);
      hasPps = true;
    } else if (type == kIdr) {
      hasIdr = true;
    }
  }
  if (!any) return false;
  lastWasKey_ = hasIdr;
  units_.clear();
  if (hasIdr && !hasSps && !sps_.empty()) units_.push_back({sps_.data(), sps_.size()});
  if (hasIdr && !hasPps && !pps_.empty()) units_.push_back({pps_.data(), pps_.size()});
  for (const NalUnit& n : split_) {
    if (n.size && sentOverRtp(n.data[0])) units_.push_back({n.data, n.size});
  }

  pending_.clear();
  size_t pendingSize = 1;  // the STAP-A header
  for (const Unit& unit : units_) {
    if (unit.size + 2 + 1 <= maxPayload_ && pendingSize + 2 + unit.size <= maxPayload_) {
      pending_.push_back(unit);
      pendingSize += 2 + unit.size;
      continue;
    }
    // What is pending goes out first, or this unit would overtake those before it.
    flushAggregate(&pending_, headroom, out);
    pendingSize = 1;
    if (unit.size <= maxPayload_) {
      // Aggregation costs 3 bytes for a first unit. With maxPayload_ 1200, a unit of up to 1197
      // bytes waits for company, 1198 to 1200 go alone and 1201 is fragmented.
      if (unit.size + 3 <= maxPayload_) {
        pending_.push_back(unit);
        pendingSize += 2 + unit.size;
      } else {
        append(&addPayload(out, headroom), unit.data, unit.size);
      }
    } else {
      fragment(unit, headroom, out);
    }
  }
  flushAggregate(&pending_, headroom, out);
  return true;
}

void H264Payloader::flushAggregate(std::vector<Unit>* pending, size_t headroom, PacketBatch* out) {
  if (pending->empty()) return;
  std::vector<uint8_t>& payload = addPayload(out, headroom);
  if (pending->size() == 1) {
    append(&payload, pending->front().data, pending->front().size);
    pending->clear();
    return;
  }
  uint8_t nri = 0;
  // The aggregate takes the highest NRI of its units: 0x67 and 0x41 give 0x60, so the header is
  // 0x78.
  for (const Unit& u : *pending) nri = std::max<uint8_t>(nri, u.data[0] & 0x60);
  payload.push_back(static_cast<uint8_t>(nri | kStapA));
  for (const Unit& u : *pending) {
    payload.push_back(static_cast<uint8_t>(u.size >> 8));
    payload.push_back(static_cast<uint8_t>(u.size));
    append(&payload, u.data, u.size);
  }
  pending->clear();
}

void H264Payloader::fragment(const Unit& unit, size_t headroom, PacketBatch* out) {
  // The NAL header is split over two bytes: for 0x65 the indicator is 0x7c, and the second byte is
  // 0x85 on the first fragment, 0x05 between and 0x45 on the last.
  const uint8_t indicator = static_cast<uint8_t>((unit.data[0] & 0xe0) | kFuA);
  const uint8_t type = typeOf(unit.data);
  // maxPayload_ must be at least 3, or pos would not advance properly. At 1200, a 3000-byte unit
  // gives 1198, 1198 and 603 bytes, its header byte being left out.
  const size_t chunk = maxPayload_ - 2;
  for (size_t pos = 1; pos < unit.size; pos += chunk) {
    const size_t length = std::min(chunk, unit.size - pos);
    std::vector<uint8_t>& payload = addPayload(out, headroom);
    payload.push_back(indicator);
    payload.push_back(static_cast<uint8_t>((pos == 1 ? 0x80 : 0) |
                                           (pos + length == unit.size ? 0x40 : 0) | type));
    append(&payload, unit.data + pos, length);
  }
}

}  // namespace janus
}  // namespace lumo
