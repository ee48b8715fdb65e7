// RTCP compound packets as they arrive from Janus.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "janus/rtcp.h"

// Runs parseRtcp on input that isRtcp accepts, with four handlers set so that the code preparing
// their arguments is exercised too. Rejected input also returns 0, as it is no failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lumo::janus::isRtcp(data, size)) return 0;
  size_t items = 0;
  lumo::janus::RtcpHandler handler;
  handler.senderReport = [&items](uint32_t, uint64_t) { ++items; };
  handler.reportBlock = [&items](const lumo::janus::ReportBlock&) { ++items; };
  handler.nack = [&items](uint32_t, const std::vector<uint16_t>& sequences) {
    items += sequences.size();
  };
  handler.pli = [&items](uint32_t) { ++items; };
  lumo::janus::parseRtcp(data, size, handler);
  return 0;
}
