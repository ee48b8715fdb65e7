// The RTCP this backend writes and reads (RFC 3550, RFC 4585): sender and
// receiver reports, generic NACK and picture loss indication.
#ifndef SDK_JANUS_RTCP_H_
#define SDK_JANUS_RTCP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumo {
namespace janus {

// NTP time now (seconds since 1900 in 32.32 fixed point), from the wall clock.
uint64_t ntpNow();
// The middle 32 bits, as LSR and DLSR use them (1/65536 s).
inline uint32_t ntpMiddle(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

struct ReportBlock {
  uint32_t ssrc = 0;  // the source reported on
  uint8_t fractionLost = 0;
  int32_t cumulativeLost = 0;
  uint32_t highestSequence = 0;  // extended
  uint32_t jitter = 0;
  uint32_t lastSr = 0;        // LSR
  uint32_t delaySinceSr = 0;  // DLSR, 1/65536 s
};

void appendSenderReport(std::vector<uint8_t>* out, uint32_t ssrc, uint64_t ntp,
                        uint32_t rtpTimestamp, uint32_t packets, uint32_t octets);
void appendReceiverReport(std::vector<uint8_t>* out, uint32_t ssrc,
                          const std::vector<ReportBlock>& blocks);
// Generic NACK of the given sequence numbers (packed into PID/BLP pairs).
void appendNack(std::vector<uint8_t>* out, uint32_t senderSsrc, uint32_t mediaSsrc,
                const std::vector<uint16_t>& sequences);
void appendPli(std::vector<uint8_t>* out, uint32_t senderSsrc, uint32_t mediaSsrc);

struct RtcpHandler {
  std::function<void(uint32_t ssrc, uint64_t ntp)> senderReport;
  std::function<void(const ReportBlock& block)> reportBlock;
  std::function<void(uint32_t mediaSsrc, const std::vector<uint16_t>& sequences)> nack;
  std::function<void(uint32_t mediaSsrc)> pli;
};

// Walks a compound packet; false when it is malformed (what came before
// was handled).
bool parseRtcp(const uint8_t* data, size_t size, const RtcpHandler& handler);

// RTCP (payload types 192-223 in the second byte) rather than RTP, on a
// muxed transport (RFC 5761).
inline bool isRtcp(const uint8_t* data, size_t size) {
  return size >= 2 && data[1] >= 192 && data[1] <= 223;
}

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_RTCP_H_
