// The Janus publisher's H.264 payloader on any frame from a record file, at
// a payload size the first byte picks: its STAP-A, FU-A and single NAL unit
// payloads, depacketised again, must give back the frame's NAL units (those
// RTP can carry), each behind a 4-byte start code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "janus/webrtc/h264_payloader.h"
#include "janus/webrtc/packet_batch.h"
#include "rtp/h264_depacketizer.h"
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t maxPayload = 3 + data[0] * 8;  // 3 .. 2043 bytes
  const uint8_t* frame = data + 1;
  const size_t frameSize = size - 1;
  std::vector<uint8_t> expected;
  for (const lumo::NalUnit& unit : lumo::splitAnnexB(frame, frameSize)) {
    if (!lumo::sentOverRtp(unit.data[0])) continue;
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), unit.data, unit.data + unit.size);
  }
  // A new payloader has no parameter sets to put before an IDR picture.
  lumo::janus::H264Payloader payloader(maxPayload);
  lumo::janus::PacketBatch batch;
  if (!payloader.packetize(frame, frameSize, lumo::kRtpHeaderSize, &batch)) {
    if (!expected.empty() || !batch.empty()) std::abort();
    return 0;
  }
  lumo::H264Depacketizer depacketizer;
  for (size_t i = 0; i < batch.size(); ++i) {
    std::vector<uint8_t>& packet = batch[i];
    if (packet.size() <= lumo::kRtpHeaderSize ||
        packet.size() - lumo::kRtpHeaderSize > maxPayload) {
      std::abort();
    }
    lumo::writeRtpHeader(lumo::RtpHeader{i + 1 == batch.size(), 96, static_cast<uint16_t>(i), 0, 1},
                         packet.data());
    if (!depacketizer.add(packet.data(), packet.size())) std::abort();
  }
  if (!depacketizer.ok() || depacketizer.frame() != expected) std::abort();
  return 0;
}
