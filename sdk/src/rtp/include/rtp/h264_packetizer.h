// H.264 over RTP (RFC 6184, packetization mode 1), for both services.
// H264Payloader makes the payloads of an Annex-B access unit: a NAL unit
// that fits goes alone (or, with aggregation, shares a STAP-A with its small
// neighbours), a larger one is cut into FU-A fragments; units of the types
// RTP reserves are left out (sentOverRtp). H264Packetizer puts the payloads
// into whole RTP packets; the last packet of the frame carries the marker.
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

// True when the NAL unit type is an IDR slice (5) or SPS (7).
bool isKeyNal(uint8_t nalHeader);

// False for the NAL unit types 24-31: H.264 leaves them unspecified (a
// decoder ignores them) and RTP reads them as its own aggregation and
// fragmentation packets, so a unit of such a type sent alone would be taken
// apart as one of those. The payloader leaves such units out.
inline bool sentOverRtp(uint8_t nalHeader) { return (nalHeader & 0x1f) < 24; }

// Receives the payloads of an access unit in order: beginPayload() opens
// the next one, append() adds its bytes.
class H264PayloadSink {
 public:
  virtual void beginPayload() = 0;
  virtual void append(const uint8_t* data, size_t size) = 0;

 protected:
  ~H264PayloadSink() = default;
};

class H264Payloader {
 public:
  struct Options {
    size_t maxPayload = kMaxRtpPayload;  // at least 3
    // Consecutive NAL units that fit together share a STAP-A.
    bool aggregate = false;
    // An IDR picture that comes without SPS and PPS gets the last ones
    // seen put before it.
    bool repeatParameterSets = false;
  };

  explicit H264Payloader(const Options& options);

  // Hands the payloads of an Annex-B access unit to *sink; false, handing
  // nothing, for no NAL unit.
  bool packetize(const uint8_t* accessUnit, size_t size, H264PayloadSink* sink);
  // What the last access unit held: an IDR slice; an IDR slice or an SPS.
  bool lastWasIdr() const { return lastWasIdr_; }
  bool lastWasKey() const { return lastWasKey_; }
  size_t maxPayload() const { return options_.maxPayload; }

 private:
  void readUnits(const uint8_t* accessUnit, size_t size);
  void flushAggregate(H264PayloadSink* sink);
  void fragment(const NalUnit& unit, H264PayloadSink* sink);

  const Options options_;
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  std::vector<NalUnit> split_;  // the parts below keep their capacity between access units
  std::vector<NalUnit> units_;
  std::vector<NalUnit> pending_;  // units waiting to share a STAP-A
  bool lastWasIdr_ = false;
  bool lastWasKey_ = false;
};

// Whole RTP packets (payload type kH264PayloadType) of the payloads, in one
// MediaBatch a frame.
class H264Packetizer {
 public:
  H264Packetizer(uint32_t ssrc, uint16_t firstSequence, size_t maxPayload = kMaxRtpPayload);
  H264Packetizer(uint32_t ssrc, uint16_t firstSequence, const H264Payloader::Options& options);

  // Fills batch->bytes and batch->packets; false (batch untouched) for a
  // frame with no NAL unit.
  bool packetize(const uint8_t* frame, size_t size, uint32_t rtpTimestamp, MediaBatch* batch);

  uint16_t nextSequence() const { return sequence_; }

 private:
  H264Payloader payloader_;
  const uint32_t ssrc_;
  uint16_t sequence_;
};

}  // namespace lumo

#endif  // SDK_RTP_H264_PACKETIZER_H_
