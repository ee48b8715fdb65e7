/*
 * Turns an access unit into packet payloads in two passes: the first notes which NAL types are
 * present and stores parameter sets, the second packs the units in order. The stored SPS and PPS
 * carry over from call to call, so an object should serve a single stream, fed in order.
 */
#include "janus/h264_payloader.h"

#include "rtp/h264_packetizer.h"

namespace lumo {
namespace janus {
namespace {

constexpr uint8_t kIdr = 5;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;

// The low five bits of the header byte: 0x65 gives 5. It reads one byte, so empty units must be
// skipped beforehand.
uint8_t typeOf(const uint8_t* nal) { return nal[0] & 0x1f; }

}  // namespace

std::vector<std::vector<uint8_t>> H264Payloader::payloads(const uint8_t* accessUnit, size_t size) {
  std::vector<NalUnit> split = splitAnnexB(accessUnit, size);
  std::vector<Unit> units;
  bool hasSps = false, hasPps = false, hasIdr = false;
  for (const NalUnit& n : split) {
    if (n.size == 0) continue;
    const uint8_t type = typeOf(n.data);
    if (type == kSps) {
      // Copied, because the input buffer need not outlive the call.
      sps_.assign(n.data, n.data + n.size);
      hasSps = true;
    } else if (type == kPps) {
      pps_.assign(n.data, n.data + n.size);
      hasPps = true;
    } else if (type == kIdr) {
      hasIdr = true;
    }
  }
  lastWasKey_ = hasIdr;
  // These units point into sps_ and pps_, which do not change again during this call.
  if (hasIdr && !hasSps && !sps_.empty()) units.push_back({sps_.data(), sps_.size()});
  if (hasIdr && !hasPps && !pps_.empty()) units.push_back({pps_.data(), pps_.size()});
  for (const NalUnit& n : split) {
    if (n.size) units.push_back({n.data, n.size});
  }

  std::vector<std::vector<uint8_t>> out;
  std::vector<Unit> pending;  // small units waiting to be aggregated
  size_t pendingSize = 1;     // the STAP-A header
  for (const Unit& unit : units) {
    // An aggregate costs one byte plus two per unit. With a limit of 1200, a pending 1000-byte
    // unit makes 1003; another of 300 would make 1305, so the first is flushed and the second
    // starts anew.
    if (unit.size + 2 + 1 <= maxPayload_ && pendingSize + 2 + unit.size <= maxPayload_) {
      pending.push_back(unit);
      pendingSize += 2 + unit.size;
      continue;
    }
    flushAggregate(&pending, &out);
    pendingSize = 1;
    if (unit.size <= maxPayload_) {
      // Units of 1198 to 1200 bytes, at that limit, fit a packet but not an aggregate.
      if (unit.size + 3 <= maxPayload_) {
        pending.push_back(unit);
        pendingSize += 2 + unit.size;
      } else {
        out.emplace_back(unit.data, unit.data + unit.size);
      }
    } else {
      fragment(unit, &out);
    }
  }
  flushAggregate(&pending, &out);
  return out;
}

void H264Payloader::flushAggregate(std::vector<Unit>* pending,
                                   std::vector<std::vector<uint8_t>>* out) {
  if (pending->empty()) return;
  if (pending->size() == 1) {
    out->emplace_back(pending->front().data, pending->front().data + pending->front().size);
    pending->clear();
    return;
  }
  std::vector<uint8_t> stap;
  uint8_t nri = 0;
  // The aggregate takes the highest NRI among its units.
  for (const Unit& u : *pending) nri = std::max<uint8_t>(nri, u.data[0] & 0x60);
  stap.push_back(static_cast<uint8_t>(nri | kStapA));
  for (const Unit& u : *pending) {
    // The length goes high byte first: 300 becomes 0x01 0x2c.
    stap.push_back(static_cast<uint8_t>(u.size >> 8));
    stap.push_back(static_cast<uint8_t>(u.size));
    stap.insert(stap.end(), u.data, u.data + u.size);
  }
  out->push_back(std::move(stap));
  pending->clear();
}

void H264Payloader::fragment(const Unit& unit, std::vector<std::vector<uint8_t>>* out) {
  const uint8_t indicator = static_cast<uint8_t>((unit.data[0] & 0xe0) | kFuA);
  const uint8_t type = typeOf(unit.data);
  const size_t chunk = maxPayload_ - 2;
  // Starts at 1 because the NAL header is not sent; the indicator and the type carry it. A
  // 3000-byte unit at 1200 gives pieces of 1198, 1198 and 603 bytes, with 0x80 marking the first
  // and 0x40 the last.
  for (size_t pos = 1; pos < unit.size; pos += chunk) {
    const size_t length = std::min(chunk, unit.size - pos);
    std::vector<uint8_t> payload;
    payload.reserve(length + 2);
    payload.push_back(indicator);
    payload.push_back(static_cast<uint8_t>((pos == 1 ? 0x80 : 0) |
                                           (pos + length == unit.size ? 0x40 : 0) | type));
    payload.insert(payload.end(), unit.data + pos, unit.data + pos + length);
    out->push_back(std::move(payload));
  }
}

}  // namespace janus
}  // namespace lumo
