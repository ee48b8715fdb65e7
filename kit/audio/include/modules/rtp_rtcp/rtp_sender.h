// Builds RTP packets (RFC 3550): a 12-byte header with version 2, no padding,
// extension or CSRC, the running sequence number (random start), timestamp
// base + the media timestamp (random base) and the SSRC (random unless set).
// Finished packets go to SendToNetwork, which a subclass may redirect.
#ifndef KIT_MODULES_RTP_RTCP_RTP_SENDER_H_
#define KIT_MODULES_RTP_RTCP_RTP_SENDER_H_

#include <cstddef>
#include <cstdint>

#include "modules/rtp_rtcp/rtp_rtcp_defines.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"
#include "system_wrappers/clock.h"

namespace webrtc {

class RTPSender {
 public:
  enum Priority { kHighPriority, kNormalPriority, kLowPriority };

  static constexpr size_t kRtpHeaderLength = 12;
  // An Ethernet MTU less the IPv4 and UDP headers.
  static constexpr size_t kDefaultMaxPacketLength = 1500 - 28;

  // transport may be null: packets then only reach SendToNetwork.
  RTPSender(int32_t id, bool audio, Clock* clock, Transport* transport);
  virtual ~RTPSender() = default;
  RTPSender(const RTPSender&) = delete;
  RTPSender& operator=(const RTPSender&) = delete;

  void SetSSRC(uint32_t ssrc);
  uint32_t SSRC() const;
  void SetSequenceNumber(uint16_t seq);
  uint16_t SequenceNumber() const;  // the number the next packet carries
  void SetStartTimestamp(uint32_t timestamp);
  uint32_t StartTimestamp() const;
  size_t MaxPayloadLength() const { return kDefaultMaxPacketLength - kRtpHeaderLength; }

  // Writes a header for the next packet into data_buffer (at least 12 bytes)
  // and advances the sequence number. Returns the header length.
  size_t BuildRTPheader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                        uint32_t capture_timestamp);

  // Called once per built packet: data_buffer holds the header followed by
  // the payload. The default hands it to the transport; returns 0 or -1.
  virtual int32_t SendToNetwork(uint8_t* data_buffer, size_t payload_length,
                                size_t rtp_header_length, int64_t capture_time_ms,
                                StorageType storage, Priority priority);

  Clock* clock() const { return clock_; }

 private:
  const int32_t id_;
  const bool audio_;
  Clock* const clock_;
  Transport* const transport_;
  mutable rtc::Mutex crit_;
  uint32_t ssrc_ GUARDED_BY(crit_);
  uint16_t sequence_number_ GUARDED_BY(crit_);
  uint32_t timestamp_base_ GUARDED_BY(crit_);
};

}  // namespace webrtc

#endif  // KIT_MODULES_RTP_RTCP_RTP_SENDER_H_
