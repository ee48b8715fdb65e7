// A publisher's H.264 send path on any frame from a record file: the
// Annex-B access unit packetised (single NAL unit packets and FU-A, at a
// payload size the first byte picks) and the packets depacketised again
// must give back the frame's NAL units (those RTP can carry), each behind a
// 4-byte start code. The sizes-only layout must match the packets, and only
// the last packet has the marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtp/h264_depacketizer.h"
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t maxPayload = 1 + data[0] * 8;  // 1 (raised to 3) .. 2041 bytes
  const uint8_t* frame = data + 1;
  const size_t frameSize = size - 1;
  std::vector<uint8_t> expected;
  for (const lumo::NalUnit& unit : lumo::splitAnnexB(frame, frameSize)) {
    if (!lumo::sentOverRtp(unit.data[0])) continue;
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), unit.data, unit.data + unit.size);
  }

  lumo::H264Packetizer packetizer(1234, 65530, maxPayload);
  lumo::H264Packetizer layout(1234, 65530, maxPayload);
  lumo::MediaBatch batch, sizes;
  const bool packed = packetizer.packetize(frame, frameSize, 90000, &batch);
  if (packed != layout.layOut(frame, frameSize, 90000, &sizes)) std::abort();
  if (!packed) {
    if (!expected.empty()) std::abort();  // a frame with NAL units refused
    return 0;
  }
  if (sizes.hasBytes || sizes.packets.size() != batch.packets.size()) std::abort();

  lumo::H264Depacketizer depacketizer;
  for (size_t i = 0; i < batch.packets.size(); ++i) {
    const lumo::RtpPacketRef& ref = batch.packets[i];
    if (sizes.packets[i].size != ref.size || sizes.packets[i].sequence != ref.sequence) {
      std::abort();
    }
    const uint8_t* packet = batch.data(ref);
    lumo::RtpHeader header;
    size_t headerSize = 0;
    if (!lumo::parseRtpHeader(packet, ref.size, &header, &headerSize)) std::abort();
    if (header.sequence != static_cast<uint16_t>(65530 + i) || header.timestamp != 90000 ||
        header.marker != (i + 1 == batch.packets.size())) {
      std::abort();
    }
    if (ref.size - headerSize > (maxPayload < 3 ? 3 : maxPayload)) std::abort();
    if (!depacketizer.add(packet, ref.size)) std::abort();
  }
  if (!depacketizer.ok() || depacketizer.frame() != expected) std::abort();
  return 0;
}
