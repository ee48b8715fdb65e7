#include "modules/rtp_rtcp/rtp_sender_audio.h"

#include <algorithm>
#include <array>

#include "modules/rtp_rtcp/rtp_sender.h"
#include "rtc_base/logging.h"

namespace webrtc {

RTPSenderAudio::RTPSenderAudio(int32_t id, Clock* clock, RTPSender* rtp_sender)
    : id_(id), clock_(clock), rtp_sender_(rtp_sender) {}

int32_t RTPSenderAudio::SendAudio(FrameType frame_type, int8_t payload_type,
                                  uint32_t capture_timestamp, const uint8_t* payload_data,
                                  size_t payload_size,
                                  const RTPFragmentationHeader* fragmentation) {
  if (payload_size == 0 || !payload_data) return 0;
  // Built on the stack, so that the packet can leave with the lock let go
  // (a header and at most MaxPayloadLength() bytes).
  std::array<uint8_t, RTPSender::kDefaultMaxPacketLength> packet;
  size_t header = 0;
  {
    rtc::MutexLock lock(&crit_);
    if (payload_size > rtp_sender_->MaxPayloadLength() || payload_type < 0) {
      // A stream refused once is refused on every packet: said on the first
      // and then on every 500th.
      if (refused_packets_++ % 500 == 0) {
        RTC_LOG(LS_WARNING) << this << ": SendAudio: packet refused, payload type "
                            << static_cast<int>(static_cast<uint8_t>(payload_type))
                            << (payload_type < 0 ? " (RTP allows 0 to 127)" : "") << ", "
                            << payload_size << " bytes (at most " << rtp_sender_->MaxPayloadLength()
                            << "), refused so far: " << refused_packets_;
      }
      return -1;
    }
    // The talk spurt's marker and the packet's sequence number are decided
    // together, in the order of the frames.
    const bool speech = frame_type == kAudioFrameSpeech;
    const bool marker = speech && !last_frame_was_speech_;
    last_frame_was_speech_ = speech;
    header = rtp_sender_->BuildRTPheader(packet.data(), payload_type, marker, capture_timestamp);
  }
  std::copy(payload_data, payload_data + payload_size, packet.data() + header);
  const int64_t now_ms = clock_ ? clock_->TimeInMilliseconds() : 0;
  return rtp_sender_->SendToNetwork(packet.data(), payload_size, header, now_ms,
                                    kAllowRetransmission, RTPSender::kHighPriority);
}

}  // namespace webrtc
