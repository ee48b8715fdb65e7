// RTCP compound packets as they arrive from Janus. What is read must also
// survive our own writer: each NACK and report block, written again and read
// back, gives the same sequence numbers and fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "janus/webrtc/rtcp.h"

namespace {

// Writes the numbers with appendNack, parses the result and aborts on a difference, which the
// fuzzer reports as a crash.
void nackRoundTrip(uint32_t mediaSsrc, const std::vector<uint16_t>& sequences) {
  std::vector<uint8_t> packet;
  lumo::janus::appendNack(&packet, 1, mediaSsrc, sequences);
  // appendNack writes no packet for an empty list, so there is nothing to parse back.
  if (sequences.empty()) {
    if (!packet.empty()) std::abort();
    return;
  }
  std::vector<uint16_t> read;
  lumo::janus::RtcpHandler handler;
  handler.nack = [&read](uint32_t, const std::vector<uint16_t>& got) {
    read.insert(read.end(), got.begin(), got.end());
  };
  if (!lumo::janus::parseRtcp(packet.data(), packet.size(), handler)) std::abort();
  // Compared as sets because packing can merge repeats: 10, 12, 12 sets the same BLP bit twice and
  // reads back as 10, 12.
  if (std::set<uint16_t>(read.begin(), read.end()) !=
      std::set<uint16_t>(sequences.begin(), sequences.end())) {
    std::abort();
  }
}

// The block comes from the parser, so its loss count already fits 24 bits and saturation cannot
// change it. The counter also catches a block that never comes back.
void blockRoundTrip(const lumo::janus::ReportBlock& block) {
  std::vector<uint8_t> packet;
  lumo::janus::appendReceiverReport(&packet, 1, {block});
  int blocks = 0;
  lumo::janus::RtcpHandler handler;
  handler.reportBlock = [&](const lumo::janus::ReportBlock& b) {
    ++blocks;
    if (b.ssrc != block.ssrc || b.fractionLost != block.fractionLost ||
        b.cumulativeLost != block.cumulativeLost || b.highestSequence != block.highestSequence ||
        b.jitter != block.jitter || b.lastSr != block.lastSr ||
        b.delaySinceSr != block.delaySinceSr) {
      std::abort();
    }
  };
  if (!lumo::janus::parseRtcp(packet.data(), packet.size(), handler) || blocks != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::janus;
  if (!isRtcp(data, size)) return 0;
  RtcpHandler handler;
  // Set although it does nothing, so that the parser also reads the sender report fields.
  handler.senderReport = [](uint32_t, uint64_t) {};
  handler.reportBlock = blockRoundTrip;
  handler.nack = nackRoundTrip;
  handler.pli = [](uint32_t) {};
  // The result is ignored, since malformed input is expected here.
  parseRtcp(data, size, handler);
  return 0;
}
