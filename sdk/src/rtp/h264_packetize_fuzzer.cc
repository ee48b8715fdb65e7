// The H.264 send path of both services on any frame from a record file: the
// Annex-B access unit packetised at a payload size the first byte picks,
// once as the embedded service does (single NAL unit packets and FU-A) and
// once as the Janus publisher does (STAP-A too, parameter sets repeated),
// and the packets depacketised again must give back the frame's NAL units
// (those RTP can carry), each behind a 4-byte start code. Sequence numbers
// count on, and only the last packet has the marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtp/h264_depacketizer.h"
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_packet.h"

namespace {

void checkRoundTrip(const lumo::H264Payloader::Options& options, const uint8_t* frame,
                    size_t frameSize, const std::vector<uint8_t>& expected) {
  // A new packetizer has no parameter sets to put before an IDR picture.
  lumo::H264Packetizer packetizer(1234, 65530, options);
  lumo::MediaBatch batch;
  if (!packetizer.packetize(frame, frameSize, 90000, &batch)) {
    if (!expected.empty() || !batch.packets.empty()) std::abort();  // NAL units refused
    return;
  }
  const size_t maxPayload = options.maxPayload < 3 ? 3 : options.maxPayload;
  lumo::H264Depacketizer depacketizer;
  for (size_t i = 0; i < batch.packets.size(); ++i) {
    const lumo::RtpPacketRef& ref = batch.packets[i];
    const uint8_t* packet = batch.data(ref);
    lumo::RtpHeader header;
    size_t headerSize = 0;
    if (!lumo::parseRtpHeader(packet, ref.size, &header, &headerSize)) std::abort();
    if (header.sequence != static_cast<uint16_t>(65530 + i) || ref.sequence != header.sequence ||
        header.timestamp != 90000 || header.marker != (i + 1 == batch.packets.size())) {
      std::abort();
    }
    if (ref.size <= headerSize || ref.size - headerSize > maxPayload) std::abort();
    if (!depacketizer.add(packet, ref.size)) std::abort();
  }
  if (!depacketizer.ok() || depacketizer.frame() != expected) std::abort();
}

}  // namespace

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
  checkRoundTrip({maxPayload, false, false}, frame, frameSize, expected);
  checkRoundTrip({maxPayload, true, true}, frame, frameSize, expected);
  return 0;
}
