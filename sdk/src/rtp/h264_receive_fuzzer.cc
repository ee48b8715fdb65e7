// A subscriber's H.264 receive path: RTP packets (each prefixed here by a
// 16-bit big-endian length) through the header parser, the jitter buffer and
// the depacketiser it drives, in any order and with any gaps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtp/h264_depacketizer.h"
#include "rtp/h264_jitter_buffer.h"
#include "rtp/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t frames = 0;
  // The stream starts at a key frame.
  lumo::H264JitterBuffer buffer(
      [&frames](const std::vector<uint8_t>& accessUnit, uint32_t, bool key) {
        if (accessUnit.empty() || (frames == 0 && !key)) std::abort();
        ++frames;
      },
      4);
  lumo::H264Depacketizer depacketizer;
  size_t offset = 0;
  while (offset + 2 <= size) {
    const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
    offset += 2;
    if (length > size - offset) break;
    const uint8_t* packet = data + offset;
    offset += length;
    lumo::RtpHeader header;
    size_t headerSize = 0;
    if (!lumo::parseRtpHeader(packet, length, &header, &headerSize)) continue;
    // A packet of length 1 mod 7 is given up on instead, as after a NACK
    // that brought nothing.
    if (length % 7 == 1) {
      buffer.giveUp(header.sequence);
      continue;
    }
    buffer.insert(packet, length);
    if (!depacketizer.add(packet, length)) depacketizer.reset();
    if (header.marker) depacketizer.reset();
  }
  return 0;
}
