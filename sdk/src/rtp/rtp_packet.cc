/*
 * Converts RTP headers between a struct and big-endian bytes, and gives the steady clock in
 * microseconds. Writing always makes a 12-byte header, while parsing also accepts CSRC entries and
 * a header extension and reports where the payload starts.
 */
#include "rtp/rtp_packet.h"

#include <chrono>

namespace lumo {

void writeRtpHeader(const RtpHeader& header, uint8_t* out) {
  out[0] = 0x80;
  out[1] = static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7f));
  out[2] = static_cast<uint8_t>(header.sequence >> 8);
  out[3] = static_cast<uint8_t>(header.sequence);
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = static_cast<uint8_t>(header.timestamp >> (24 - 8 * i));
    out[8 + i] = static_cast<uint8_t>(header.ssrc >> (24 - 8 * i));
  }
}

bool parseRtpHeader(const uint8_t* data, size_t size, RtpHeader* header, size_t* headerSize) {
  if (size < kRtpHeaderSize || (data[0] >> 6) != 2) return false;
  const size_t csrcCount = data[0] & 0x0f;
  size_t length = kRtpHeaderSize + 4 * csrcCount;
  if (data[0] & 0x10) {  // header extension
    if (size < length + 4) return false;
    // The extension counts 32-bit words after its own 4 bytes: with two CSRCs length is 20 here,
    // and a count of 3 makes it 20 + 4 + 12 = 36.
    length += 4 + 4 * ((size_t{data[length + 2]} << 8) | data[length + 3]);
  }
  // The lengths come from the packet itself, so they are checked against size before any output is
  // written; on false, *header and *headerSize keep their old values.
  if (size < length) return false;
  header->marker = (data[1] & 0x80) != 0;
  header->payloadType = data[1] & 0x7f;
  header->sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
  header->timestamp =
      (uint32_t{data[4]} << 24) | (uint32_t{data[5]} << 16) | (uint32_t{data[6]} << 8) | data[7];
  header->ssrc =
      (uint32_t{data[8]} << 24) | (uint32_t{data[9]} << 16) | (uint32_t{data[10]} << 8) | data[11];
  *headerSize = length;
  return true;
}

int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace lumo
