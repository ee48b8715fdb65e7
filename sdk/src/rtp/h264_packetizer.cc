/*
 * Turns one Annex-B access unit into H.264 RTP payloads and, through a batch writer, into whole
 * RTP packets. NalScanner cuts the bytes at their start codes, readUnits drops what RTP cannot
 * carry and may add stored parameter sets, and packetize sends each unit alone, in a STAP-A or as
 * FU-A fragments. The payloads go to an H264PayloadSink as one beginPayload followed by its
 * appends. H264Packetizer supplies a sink that writes packets into a MediaBatch and advances the
 * shared sequence number, then sets the marker once the last packet is known. Units are views, so
 * the input must stay in place during the call.
 */
#include "rtp/h264_packetizer.h"

#include <algorithm>
#include <cstring>

namespace lumo {
namespace {

constexpr uint8_t kIdr = 5;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr size_t kStapAHeader = 1;
constexpr size_t kStapALength = 2;  // before each unit of a STAP-A
constexpr size_t kFuAHeaders = 2;   // indicator and header

// Needs a unit of at least one byte, which the scanner's units have.
uint8_t typeOf(const NalUnit& unit) { return unit.data[0] & 0x1f; }

H264Payloader::Options withRoomForFragments(H264Payloader::Options options) {
  // A FU-A payload needs its two header bytes and at least one byte of the unit. With less than 3,
  // the chunk in fragment would be zero or wrap round, and the division in
  // H264Packetizer::packetize could be by zero.
  options.maxPayload = std::max(options.maxPayload, kFuAHeaders + 1);
  return options;
}

// The next 3-byte start code at or after from: its first byte in *begin,
// the position after it in *end. False when there is none.
bool findStartCode(const uint8_t* data, size_t size, size_t from, size_t* begin, size_t* end) {
  // Searches for the 1 that ends a start code, which is at from + 2 at the earliest. A buffer of
  // two bytes or fewer is therefore not read at all.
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
    // This 1 has no two zeros before it, so the search goes on behind it.
    ++pos;
  }
  return false;
}

}  // namespace

// Each call returns the unit behind the start code found last and looks ahead for the next code,
// which ends that unit. codeEnd_ carries the position over to the next call.
bool NalScanner::next(NalUnit* unit) {
  while (!done_) {
    size_t codeBegin = 0;
    if (!started_) {
      started_ = true;
      if (!findStartCode(data_, size_, 0, &codeBegin, &codeEnd_)) {
        done_ = true;
        // Without any start code the whole buffer counts as one unit, and an empty buffer gives
        // none.
        if (size_ == 0) return false;
        *unit = {data_, size_};
        return true;
      }
    }
    // Read before the next search, which overwrites codeEnd_.
    const size_t unitBegin = codeEnd_;
    size_t nextBegin = size_;
    const bool more = findStartCode(data_, size_, unitBegin, &nextBegin, &codeEnd_);
    done_ = !more;
    // Zeros before a start code (the fourth byte of a 4-byte code, trailing
    // zero bytes) are not part of the unit.
    size_t unitEnd = more ? nextBegin : size_;
    while (unitEnd > unitBegin + 1 && data_[unitEnd - 1] == 0) --unitEnd;
    // Two start codes in a row, or one at the very end, enclose nothing and are passed over. The
    // trimming above stops at one byte, so a returned unit has its header byte.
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

// Replaces the contents of out. The units point into data and are valid only as long as those
// bytes are.
void splitAnnexB(const uint8_t* data, size_t size, std::vector<NalUnit>* out) {
  out->clear();
  NalScanner scanner(data, size);
  NalUnit unit;
  while (scanner.next(&unit)) out->push_back(unit);
}

// An SPS counts as key as well as an IDR slice. readUnits keeps the two apart: stored parameter
// sets are added for an IDR slice only.
bool isKeyNal(uint8_t nalHeader) {
  const uint8_t type = nalHeader & 0x1f;
  return type == kIdr || type == kSps;
}

H264Payloader::H264Payloader(const Options& options) : options_(withRoomForFragments(options)) {}

// Fills units_ with what is to be sent, in order. Its entries point into accessUnit or into sps_
// and pps_, so they hold only until either changes.
void H264Payloader::readUnits(const uint8_t* accessUnit, size_t size) {
  splitAnnexB(accessUnit, size, &split_);
  bool hasSps = false, hasPps = false;
  lastWasIdr_ = lastWasKey_ = false;
  units_.clear();
  for (const NalUnit& unit : split_) {
    if (!sentOverRtp(unit.data[0])) continue;
    units_.push_back(unit);
    const uint8_t type = typeOf(unit);
    if (type == kSps) hasSps = true;
    if (type == kPps) hasPps = true;
    if (type == kIdr) lastWasIdr_ = true;
    if (isKeyNal(unit.data[0])) lastWasKey_ = true;
    // Without this option sps_ and pps_ stay empty, which also turns off the insertion below.
    if (!options_.repeatParameterSets) continue;
    if (type == kSps) sps_.assign(unit.data, unit.data + unit.size);
    if (type == kPps) pps_.assign(unit.data, unit.data + unit.size);
  }
  // A key picture without its parameter sets gets the last ones seen first.
  auto at = units_.begin();
  if (lastWasIdr_ && !hasSps && !sps_.empty()) {
    // insert may move the vector's storage, so the position is taken from its result. The PPS then
    // lands right behind the SPS.
    at = units_.insert(at, NalUnit{sps_.data(), sps_.size()}) + 1;
  }
  if (lastWasIdr_ && !hasPps && !pps_.empty()) units_.insert(at, NalUnit{pps_.data(), pps_.size()});
}

bool H264Payloader::packetize(const uint8_t* accessUnit, size_t size, H264PayloadSink* sink) {
  readUnits(accessUnit, size);
  // Returns before the sink is touched, so a false result means that no payload was begun.
  if (units_.empty()) return false;
  const size_t maxPayload = options_.maxPayload;
  pending_.clear();
  size_t pendingSize = kStapAHeader;
  for (const NalUnit& unit : units_) {
    // With a limit of 1200, units of 12, 4 and 1177 bytes take 1 + 14 + 6 + 1179 = 1200 and share
    // one STAP-A. One more byte in the last unit and it no longer fits.
    const size_t aggregated = kStapALength + unit.size;
    if (options_.aggregate && kStapAHeader + aggregated <= maxPayload &&
        pendingSize + aggregated <= maxPayload) {
      pending_.push_back(unit);
      pendingSize += aggregated;
      continue;
    }
    // What is pending goes out first, to keep the units in their original order.
    flushAggregate(sink);
    pendingSize = kStapAHeader;
    if (unit.size > maxPayload) {
      fragment(unit, sink);
    } else if (options_.aggregate && kStapAHeader + aggregated <= maxPayload) {
      pending_.push_back(unit);
      pendingSize += aggregated;
    } else {
      // Also reached with aggregation on, by a unit that fits a payload but not with the three
      // bytes a STAP-A adds: 1198 to 1200 bytes at a limit of 1200.
      sink->beginPayload();
      sink->append(unit.data, unit.size);
    }
  }
  flushAggregate(sink);
  return true;
}

// The pending units: one alone, more in a STAP-A (its NRI the highest of
// theirs).
void H264Payloader::flushAggregate(H264PayloadSink* sink) {
  if (pending_.empty()) return;
  sink->beginPayload();
  if (pending_.size() == 1) {
    sink->append(pending_.front().data, pending_.front().size);
    pending_.clear();
    return;
  }
  uint8_t nri = 0;
  for (const NalUnit& unit : pending_) nri = std::max<uint8_t>(nri, unit.data[0] & 0x60);
  const uint8_t header = static_cast<uint8_t>(nri | kStapA);
  sink->append(&header, 1);
  for (const NalUnit& unit : pending_) {
    // The length goes out high byte first.
    const uint8_t length[kStapALength] = {static_cast<uint8_t>(unit.size >> 8),
                                          static_cast<uint8_t>(unit.size)};
    sink->append(length, kStapALength);
    sink->append(unit.data, unit.size);
  }
  pending_.clear();
}

// FU-A: indicator (F, NRI of the unit, type 28), header (S, E, type), then
// a piece of the unit after its header byte.
void H264Payloader::fragment(const NalUnit& unit, H264PayloadSink* sink) {
  const uint8_t indicator = static_cast<uint8_t>((unit.data[0] & 0xe0) | kFuA);
  const uint8_t type = typeOf(unit);
  const size_t chunk = options_.maxPayload - kFuAHeaders;
  // Starts at 1 because the receiver rebuilds the header byte from the indicator and the type. At
  // a limit of 1200 the chunk is 1198, so a unit of 1201 bytes goes as 1198 and 2. Only units
  // above the limit come here, so there are at least two pieces and no piece is both first and
  // last.
  for (size_t pos = 1; pos < unit.size; pos += chunk) {
    const size_t length = std::min(chunk, unit.size - pos);
    const bool first = pos == 1;
    const bool last = pos + length == unit.size;
    const uint8_t headers[kFuAHeaders] = {
        indicator, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
    sink->beginPayload();
    sink->append(headers, kFuAHeaders);
    sink->append(unit.data + pos, length);
  }
}

namespace {

// Each payload as a whole RTP packet at the end of batch->bytes.
class MediaBatchWriter final : public H264PayloadSink {
 public:
  MediaBatchWriter(MediaBatch* batch, uint32_t ssrc, uint32_t timestamp, uint16_t* sequence)
      : batch_(batch), ssrc_(ssrc), timestamp_(timestamp), sequence_(sequence) {}

  void beginPayload() override {
    RtpPacketRef ref;
    // An offset and not a pointer, since bytes may be reallocated as it grows.
    ref.offset = static_cast<uint32_t>(batch_->bytes.size());
    ref.size = static_cast<uint32_t>(kRtpHeaderSize);
    // Advances the packetizer's own counter, so numbering continues over frames and wraps from
    // 65535 to 0.
    ref.sequence = (*sequence_)++;
    batch_->packets.push_back(ref);
    uint8_t header[kRtpHeaderSize];
    writeRtpHeader(RtpHeader{false, kH264PayloadType, ref.sequence, timestamp_, ssrc_}, header);
    batch_->bytes.insert(batch_->bytes.end(), header, header + kRtpHeaderSize);
  }
  void append(const uint8_t* data, size_t size) override {
    // Belongs to the packet begun last, so beginPayload must have come before.
    batch_->packets.back().size += static_cast<uint32_t>(size);
    batch_->bytes.insert(batch_->bytes.end(), data, data + size);
  }
  // The marker on the last packet of the frame.
  void finish() {
    RtpHeader header;
    size_t headerSize = 0;
    // Needs at least one packet in the batch, which holds after the payloader returned true.
    uint8_t* last = batch_->bytes.data() + batch_->packets.back().offset;
    parseRtpHeader(last, kRtpHeaderSize, &header, &headerSize);
    header.marker = true;
    writeRtpHeader(header, last);
  }

 private:
  MediaBatch* const batch_;
  const uint32_t ssrc_;
  const uint32_t timestamp_;
  uint16_t* const sequence_;
};

}  // namespace

// The plain form: no STAP-A and no repeated parameter sets.
H264Packetizer::H264Packetizer(uint32_t ssrc, uint16_t firstSequence, size_t maxPayload)
    : H264Packetizer(ssrc, firstSequence, H264Payloader::Options{maxPayload, false, false}) {}

H264Packetizer::H264Packetizer(uint32_t ssrc, uint16_t firstSequence,
                               const H264Payloader::Options& options)
    : payloader_(options), ssrc_(ssrc), sequence_(firstSequence) {}

bool H264Packetizer::packetize(const uint8_t* frame, size_t size, uint32_t rtpTimestamp,
                               MediaBatch* batch) {
  // Room for the payload and the headers of a few units' worth of packets.
  const size_t packets = size / (payloader_.maxPayload() - kFuAHeaders) + 4;
  // Only an estimate to save reallocations; the vector still grows if small units make more
  // packets.
  batch->bytes.reserve(batch->bytes.size() + size + packets * (kRtpHeaderSize + kFuAHeaders));
  MediaBatchWriter writer(batch, ssrc_, rtpTimestamp, &sequence_);
  if (!payloader_.packetize(frame, size, &writer)) return false;
  writer.finish();
  batch->hasBytes = true;
  batch->rtpTimestamp = rtpTimestamp;
  // Only ever set here, so a caller that reuses a batch clears it between frames.
  if (payloader_.lastWasKey()) batch->keyFrame = true;
  return true;
}

}  // namespace lumo
