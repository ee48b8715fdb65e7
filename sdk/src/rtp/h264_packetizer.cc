#include "rtp/h264_packetizer.h"

#include <algorithm>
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

// The scanner's next unit that goes over RTP, skipping those that do not.
bool nextSent(NalScanner* scanner, NalUnit* unit) {
  while (scanner->next(unit)) {
    if (sentOverRtp(unit->data[0])) return true;
  }
  return false;
}

}  // namespace

bool NalScanner::next(NalUnit* unit) {
  while (!done_) {
    size_t codeBegin = 0;
    if (!started_) {
      started_ = true;
      if (!findStartCode(data_, size_, 0, &codeBegin, &codeEnd_)) {
        done_ = true;
        if (size_ == 0) return false;
        *unit = {data_, size_};
        return true;
      }
    }
    const size_t unitBegin = codeEnd_;
    size_t nextBegin = size_;
    const bool more = findStartCode(data_, size_, unitBegin, &nextBegin, &codeEnd_);
    done_ = !more;
    // Zeros before a start code (the fourth byte of a 4-byte code, trailing
    // zero bytes) are not part of the unit.
    size_t unitEnd = more ? nextBegin : size_;
    while (unitEnd > unitBegin + 1 && data_[unitEnd - 1] == 0) --unitEnd;
    if (unitEnd > unitBegin) {
      *unit = {data_ + unitBegin, unitEnd - unitBegin};
      return true;
    }
  }
  return false;
}

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  splitAnnexB(data, size, &units);
  return units;
}

void splitAnnexB(const uint8_t* data, size_t size, std::vector<NalUnit>* out) {
  out->clear();
  NalScanner scanner(data, size);
  NalUnit unit;
  while (scanner.next(&unit)) out->push_back(unit);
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

// The units are taken one ahead of the one packetised, which tells the
// last unit (its last packet carries the marker).
bool H264Packetizer::split(const uint8_t* frame, size_t size, uint32_t rtpTimestamp,
                           MediaBatch* batch, bool withBytes) {
  NalScanner scanner(frame, size);
  NalUnit unit;
  if (!nextSent(&scanner, &unit)) return false;
  if (withBytes) {
    // Room for the payload and the headers of a few units' worth of packets.
    const size_t packets = size / (maxPayload_ - 2) + 4;
    batch->bytes.reserve(batch->bytes.size() + size + packets * (kRtpHeaderSize + 2));
  }
  batch->hasBytes = withBytes;
  batch->rtpTimestamp = rtpTimestamp;
  while (true) {
    NalUnit following;
    const bool lastUnit = !nextSent(&scanner, &following);
    addUnit(batch, withBytes, lastUnit, rtpTimestamp, unit);
    if (lastUnit) return true;
    unit = following;
  }
}

void H264Packetizer::addUnit(MediaBatch* batch, bool withBytes, bool lastUnit,
                             uint32_t rtpTimestamp, const NalUnit& unit) {
  if (isKeyNal(unit.data[0])) batch->keyFrame = true;
  if (unit.size <= maxPayload_) {
    addPacket(batch, withBytes, lastUnit, rtpTimestamp, nullptr, 0, unit.data, unit.size);
    return;
  }
  // FU-A: indicator (F, NRI of the unit, type 28), header (S, E, type).
  const uint8_t indicator = static_cast<uint8_t>((unit.data[0] & 0xe0) | kFuA);
  const uint8_t type = unit.data[0] & 0x1f;
  const size_t chunk = maxPayload_ - 2;
  for (size_t pos = 1; pos < unit.size; pos += chunk) {
    const size_t length = std::min(chunk, unit.size - pos);
    const bool first = pos == 1;
    const bool last = pos + length == unit.size;
    const uint8_t prefix[2] = {indicator,
                               static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
    addPacket(batch, withBytes, last && lastUnit, rtpTimestamp, prefix, 2, unit.data + pos, length);
  }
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
