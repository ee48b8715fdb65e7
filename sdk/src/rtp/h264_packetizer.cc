#include "rtp/h264_packetizer.h"

namespace lumo {
namespace {

constexpr uint8_t kFuA = 28;

// Position just after the start code that begins at pos, or 0 if none does.
size_t startCodeEnd(const uint8_t* data, size_t size, size_t pos) {
  if (pos + 3 <= size && data[pos] == 0 && data[pos + 1] == 0) {
    if (data[pos + 2] == 1) return pos + 3;
    if (pos + 4 <= size && data[pos + 2] == 0 && data[pos + 3] == 1) return pos + 4;
  }
  return 0;
}

}  // namespace

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t begin = SIZE_MAX;
  size_t pos = 0;
  while (pos < size) {
    const size_t after = startCodeEnd(data, size, pos);
    if (after == 0) {
      ++pos;
      continue;
    }
    if (begin != SIZE_MAX && pos > begin) units.push_back({data + begin, pos - begin});
    begin = after;
    pos = after;
  }
  if (begin == SIZE_MAX) {
    if (size > 0) units.push_back({data, size});
  } else if (begin < size) {
    units.push_back({data + begin, size - begin});
  }
  // A start code's leading zero also ends the previous unit: drop trailing zeros.
  for (auto& unit : units) {
    while (unit.size > 1 && unit.data[unit.size - 1] == 0) --unit.size;
  }
  return units;
}

bool isKeyNal(uint8_t nalHeader) {
  const uint8_t type = nalHeader & 0x1f;
  return type == 5 || type == 7;
}

H264Packetizer::H264Packetizer(uint32_t ssrc, uint16_t firstSequence, size_t maxPayload)
    : ssrc_(ssrc), maxPayload_(maxPayload < 3 ? 3 : maxPayload), sequence_(firstSequence) {}

bool H264Packetizer::packetize(const uint8_t* frame, size_t size, uint32_t rtpTimestamp,
                               MediaBatch* batch) {
  const std::vector<NalUnit> units = splitAnnexB(frame, size);
  if (units.empty()) return false;
  size_t reserve = 0;
  for (const NalUnit& unit : units) {
    reserve += unit.size + (unit.size / (maxPayload_ - 2) + 1) * (kRtpHeaderSize + 2);
  }
  batch->bytes.reserve(batch->bytes.size() + reserve);
  batch->rtpTimestamp = rtpTimestamp;
  for (size_t u = 0; u < units.size(); ++u) {
    const NalUnit& unit = units[u];
    const bool lastUnit = u + 1 == units.size();
    if (isKeyNal(unit.data[0])) batch->keyFrame = true;
    if (unit.size <= maxPayload_) {
      addPacket(batch, lastUnit, rtpTimestamp, nullptr, 0, unit.data, unit.size);
      continue;
    }
    // FU-A: indicator (F, NRI of the unit, type 28), header (S, E, type).
    const uint8_t indicator = static_cast<uint8_t>((unit.data[0] & 0xe0) | kFuA);
    const uint8_t type = unit.data[0] & 0x1f;
    const size_t chunk = maxPayload_ - 2;
    for (size_t pos = 1; pos < unit.size; pos += chunk) {
      const size_t length = std::min(chunk, unit.size - pos);
      const bool first = pos == 1;
      const bool last = pos + length == unit.size;
      const uint8_t prefix[2] = {
          indicator, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
      addPacket(batch, last && lastUnit, rtpTimestamp, prefix, 2, unit.data + pos, length);
    }
  }
  return true;
}

void H264Packetizer::addPacket(MediaBatch* batch, bool marker, uint32_t timestamp,
                               const uint8_t* prefix, size_t prefixSize, const uint8_t* payload,
                               size_t payloadSize) {
  RtpPacketRef ref;
  ref.offset = static_cast<uint32_t>(batch->bytes.size());
  ref.size = static_cast<uint32_t>(kRtpHeaderSize + prefixSize + payloadSize);
  ref.sequence = sequence_++;
  batch->bytes.resize(batch->bytes.size() + ref.size);
  uint8_t* out = batch->bytes.data() + ref.offset;
  writeRtpHeader(RtpHeader{marker, kH264PayloadType, ref.sequence, timestamp, ssrc_}, out);
  std::copy(prefix, prefix + prefixSize, out + kRtpHeaderSize);
  std::copy(payload, payload + payloadSize, out + kRtpHeaderSize + prefixSize);
  batch->packets.push_back(ref);
}

}  // namespace lumo
