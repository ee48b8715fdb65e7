// RTP packets (RFC 3550) as the embedded service moves them: the bytes of
// many packets live in one shared buffer, so handing a packet to another
// subscriber copies a reference, never the bytes.
#ifndef SDK_RTP_RTP_PACKET_H_
#define SDK_RTP_RTP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumo {

inline constexpr size_t kRtpHeaderSize = 12;
inline constexpr size_t kMaxRtpPayload = 1200;
inline constexpr uint8_t kH264PayloadType = 96;
inline constexpr uint8_t kOpusPayloadType = 111;
inline constexpr uint32_t kVideoClockHz = 90000;
inline constexpr uint32_t kOpusClockHz = 48000;

struct RtpHeader {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// Writes the 12-byte fixed header (version 2, no padding, extension or CSRC).
void writeRtpHeader(const RtpHeader& header, uint8_t* out);
// False when the bytes are not a version-2 RTP packet we can read.
bool parseRtpHeader(const uint8_t* data, size_t size, RtpHeader* header, size_t* headerSize);

// One packet inside a shared buffer.
struct RtpPacketRef {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint16_t sequence = 0;
};

// The packets of one video frame (or one audio packet), immutable once built.
// A batch may carry the packets' sizes only (no bytes) when nobody is to
// look at them. Its bytes are its own (bytes) or shared with the batches of
// other publishers of the same frame (sharedBytes): then the headers inside
// them carry a placeholder SSRC and sequence numbers, and the batch's own
// ssrc and packets[].sequence are this publisher's.
struct MediaBatch {
  std::vector<uint8_t> bytes;
  std::shared_ptr<const std::vector<uint8_t>> sharedBytes;
  std::vector<RtpPacketRef> packets;
  uint32_t ssrc = 0;
  bool hasBytes = true;
  uint32_t rtpTimestamp = 0;
  uint32_t captureMs = 0;
  bool keyFrame = false;
  int64_t sentAtUs = 0;  // steady clock, when the sender handed it to the service

  const uint8_t* data(const RtpPacketRef& packet) const {
    return (sharedBytes ? sharedBytes->data() : bytes.data()) + packet.offset;
  }
};
using MediaBatchPtr = std::shared_ptr<const MediaBatch>;

int64_t steadyNowUs();

}  // namespace lumo

#endif  // SDK_RTP_RTP_PACKET_H_
