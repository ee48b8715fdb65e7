// H.264 over RTP (RFC 6184, packetization mode 1 without STAP-A): each NAL
// unit of an Annex-B access unit becomes a single NAL unit packet when it
// fits, else FU-A fragments. The last packet of the frame carries the marker.
#ifndef SDK_RTP_H264_PACKETIZER_H_
#define SDK_RTP_H264_PACKETIZER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtp/rtp_packet.h"

namespace lumo {

struct NalUnit {
  const uint8_t* data;
  size_t size;
};

// Walks the NAL units of an Annex-B stream (3- or 4-byte start codes) one
// at a time, without storing them; a buffer without any start code is
// taken as one NAL unit. Empty units are skipped.
class NalScanner {
 public:
  NalScanner(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next unit; false when there is none left.
  bool next(NalUnit* unit);

 private:
  const uint8_t* const data_;
  const size_t size_;
  size_t codeEnd_ = 0;  // the position after the current start code
  bool started_ = false;
  bool done_ = false;
};

// The NAL units of an Annex-B stream, as NalScanner finds them.
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);
// The same into *units (cleared first), which keeps its capacity.
void splitAnnexB(const uint8_t* data, size_t size, std::vector<NalUnit>* units);

class H264Packetizer {
 public:
  H264Packetizer(uint32_t ssrc, uint16_t firstSequence, size_t maxPayload = kMaxRtpPayload);

  // Fills batch->bytes and batch->packets; false (batch untouched) for a
  // frame with no NAL unit.
  bool packetize(const uint8_t* frame, size_t size, uint32_t rtpTimestamp, MediaBatch* batch);
  // The same packets (sizes, sequence numbers, marker, key frame) without
  // their bytes: batch->hasBytes is false.
  bool layOut(const uint8_t* frame, size_t size, uint32_t rtpTimestamp, MediaBatch* batch);

  uint16_t nextSequence() const { return sequence_; }

 private:
  bool split(const uint8_t* frame, size_t size, uint32_t rtpTimestamp, MediaBatch* batch,
             bool withBytes);
  void addUnit(MediaBatch* batch, bool withBytes, bool lastUnit, uint32_t rtpTimestamp,
               const NalUnit& unit);
  void addPacket(MediaBatch* batch, bool withBytes, bool marker, uint32_t timestamp,
                 const uint8_t* prefix, size_t prefixSize, const uint8_t* payload,
                 size_t payloadSize);

  const uint32_t ssrc_;
  const size_t maxPayload_;
  uint16_t sequence_;
};

// True when the NAL unit type is an IDR slice (5) or SPS (7).
bool isKeyNal(uint8_t nalHeader);

// False for the NAL unit types 24-31: H.264 leaves them unspecified (a
// decoder ignores them) and RTP reads them as its own aggregation and
// fragmentation packets, so a unit of such a type sent alone would be taken
// apart as one of those. The packetizers leave such units out.
inline bool sentOverRtp(uint8_t nalHeader) { return (nalHeader & 0x1f) < 24; }

}  // namespace lumo

#endif  // SDK_RTP_H264_PACKETIZER_H_
