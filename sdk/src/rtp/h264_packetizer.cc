#include "rtp/h264_packetizer.h"

#include <cstring>

namespace lumo {
namespace {

constexpr uint8_t kFuA = 28;

// The next 3-byte start code at or after from: its first byte in *begin,
// the position after it in *end. False when there is none.
bool findStartCode(const uint8_t* data, size_t size, size_t from, size_t* begin, size_t* end) {
  size_t pos = from + 2;
  while (pos < size) {
    const void* one = memchr(data + pos, 1, size - pos);
    if (!one) return false;
    pos = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
    if (data[pos - 1] == 0 && data[pos - 2] == 0) {
      *begin = pos - 2;
      *end = pos + 1;
      return true;
    }
    ++pos;
  }
  return false;
}

}  // namespace

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  splitAnnexB(data, size, &units);
  return units;
}

void splitAnnexB(const uint8_t* data, size_t size, std::vector<NalUnit>* out) {
  std::vector<NalUnit>& units = *out;
  units.clear();
  size_t codeBegin = 0;
  size_t codeEnd = 0;
  if (!findStartCode(data, size, 0, &codeBegin, &codeEnd)) {
    if (size > 0) units.push_back({data, size});
    return;
  }
  while (true) {
    const size_t unitBegin = codeEnd;
    size_t nextBegin = size;
    size_t nextEnd = size;
    const bool more = findStartCode(data, size, unitBegin, &nextBegin, &nextEnd);
    // Zeros before a start code (the fourth byte of a 4-byte code, trailing
    // zero bytes) are not part of the unit.
    size_t unitEnd = more ? nextBegin : size;
    while (unitEnd > unitBegin + 1 && data[unitEnd - 1] == 0) --unitEnd;
    if (unitEnd > unitBegin) units.push_back({data + unitBegin, unitEnd - unitBegin});
    if (!more) break;
    codeEnd = nextEnd;
  }
}

bool isKeyNal(uint8_t nalHeader) {
  const uint8_t type = nalHeader & 0x1f;
  return type == 5 || type == 7;
}

H264Packetizer::H264Packetizer(uint32_t ssrc, uint16_t firstSequence, size_t maxPayload)
    : ssrc_(ssrc), maxPayload_(maxPayload < 3 ? 3 : maxPayload), sequence_(firstSequence) {}

bool H264Packetizer::packetize(const uint8_t* frame, size_t size, uint32_t rtpTimestamp,
                               MediaBatch* batch) {
  return split(frame, size, rtpTimestamp, batch, true);
}

bool H264Packetizer::layOut(const uint8_t* frame, size_t size, uint32_t rtpTimestamp,
                            MediaBatch* batch) {
  return split(frame, size, rtpTimestamp, batch, false);
}

bool H264Packetizer::split(const uint8_t* frame, size_t size, uint32_t rtpTimestamp,
                           MediaBatch* batch, bool withBytes) {
  splitAnnexB(frame, size, &units_);
  const std::vector<NalUnit>& units = units_;
  if (units.empty()) return false;
  size_t reserve = 0;
  for (const NalUnit& unit : units) {
    reserve += unit.size + (unit.size / (maxPayload_ - 2) + 1) * (kRtpHeaderSize + 2);
  }
  if (withBytes) batch->bytes.reserve(batch->bytes.size() + reserve);
  batch->hasBytes = withBytes;
  batch->rtpTimestamp = rtpTimestamp;
  for (size_t u = 0; u < units.size(); ++u) {
    const NalUnit& unit = units[u];
    const bool lastUnit = u + 1 == units.size();
    if (isKeyNal(unit.data[0])) batch->keyFrame = true;
    if (unit.size <= maxPayload_) {
      addPacket(batch, withBytes, lastUnit, rtpTimestamp, nullptr, 0, unit.data, unit.size);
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
      addPacket(batch, withBytes, last && lastUnit, rtpTimestamp, prefix, 2, unit.data + pos,
                length);
    }
  }
  return true;
}

void H264Packetizer::addPacket(MediaBatch* batch, bool withBytes, bool marker, uint32_t timestamp,
                               const uint8_t* prefix, size_t prefixSize, const uint8_t* payload,
                               size_t payloadSize) {
  RtpPacketRef ref;
  ref.offset = static_cast<uint32_t>(batch->bytes.size());
  ref.size = static_cast<uint32_t>(kRtpHeaderSize + prefixSize + payloadSize);
  ref.sequence = sequence_++;
  batch->packets.push_back(ref);
  if (!withBytes) return;
  uint8_t header[kRtpHeaderSize];
  writeRtpHeader(RtpHeader{marker, kH264PayloadType, ref.sequence, timestamp, ssrc_}, header);
  std::vector<uint8_t>& bytes = batch->bytes;
  bytes.insert(bytes.end(), header, header + kRtpHeaderSize);
  bytes.insert(bytes.end(), prefix, prefix + prefixSize);
  bytes.insert(bytes.end(), payload, payload + payloadSize);
}

}  // namespace lumo
