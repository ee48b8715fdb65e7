/*
 * Rebuilds one H.264 frame as an Annex-B byte stream from its RTP packets, which must be added in
 * sequence order. add() copies a single NAL unit, splits a STAP-A or joins FU-A fragments. The
 * first failure empties the frame, and add() then refuses packets until reset().
 */
#include "rtp/h264_depacketizer.h"

#include "rtp/rtp_packet.h"

namespace lumo {
namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
}  // namespace

void H264Depacketizer::reset() {
  frame_.clear();
  nalTypes_ = 0;
  inFragment_ = false;
  ok_ = true;
}

bool H264Depacketizer::fail() {
  frame_.clear();
  nalTypes_ = 0;
  ok_ = false;
  return false;
}

void H264Depacketizer::appendNal(const uint8_t* data, size_t size) {
  nalTypes_ |= uint32_t{1} << (data[0] & 0x1f);
  frame_.insert(frame_.end(), kStartCode, kStartCode + 4);
  frame_.insert(frame_.end(), data, data + size);
}

bool H264Depacketizer::add(const uint8_t* packet, size_t size) {
  RtpHeader header;
  size_t headerSize = 0;
  if (!ok_ || !parseRtpHeader(packet, size, &header, &headerSize) || headerSize >= size) {
    return fail();
  }
  const uint8_t* payload = packet + headerSize;
  const size_t length = size - headerSize;
  const uint8_t type = payload[0] & 0x1f;
  if (type == kFuA) {
    if (length < 2) return fail();
    const bool start = (payload[1] & 0x80) != 0;
    const bool end = (payload[1] & 0x40) != 0;
    if (start == inFragment_) return fail();  // a start inside a fragment, or a middle without one
    if (start) {
      // The NAL header is spread over two bytes: 0x7c and 0x85 give 0x60 | 0x05 = 0x65.
      const uint8_t nalHeader = static_cast<uint8_t>((payload[0] & 0xe0) | (payload[1] & 0x1f));
      appendNal(&nalHeader, 1);
      inFragment_ = true;
    }
    frame_.insert(frame_.end(), payload + 2, payload + length);
    if (end) inFragment_ = false;
    return true;
  }
  if (inFragment_) return fail();
  if (type == kStapA) {
    // Starts behind the one-byte STAP-A header; each unit follows a two-byte size, so 0x01 0x02
    // announces 258 bytes.
    for (size_t pos = 1; pos + 2 <= length;) {
      const size_t nalSize = (size_t{payload[pos]} << 8) | payload[pos + 1];
      pos += 2;
      if (nalSize == 0 || pos + nalSize > length) return fail();
      appendNal(payload + pos, nalSize);
      pos += nalSize;
    }
    return true;
  }
  appendNal(payload, length);
  return true;
}

}  // namespace lumo
