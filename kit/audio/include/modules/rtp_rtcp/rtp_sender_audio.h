// Packs encoded audio frames into RTP packets through an RTPSender: one packet
// per frame; the marker bit starts a talk spurt (the first speech frame after
// silence or at the start).
#ifndef KIT_MODULES_RTP_RTCP_RTP_SENDER_AUDIO_H_
#define KIT_MODULES_RTP_RTCP_RTP_SENDER_AUDIO_H_

#include <cstddef>
#include <cstdint>

#include "modules/rtp_rtcp/rtp_rtcp_defines.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"
#include "system_wrappers/clock.h"

namespace webrtc {

class RTPSender;

class RTPSenderAudio {
 public:
  // rtp_sender builds the headers and must outlive this object.
  RTPSenderAudio(int32_t id, Clock* clock, RTPSender* rtp_sender);
  virtual ~RTPSenderAudio() = default;
  RTPSenderAudio(const RTPSenderAudio&) = delete;
  RTPSenderAudio& operator=(const RTPSenderAudio&) = delete;

  // Sends one frame. capture_timestamp is the frame's RTP timestamp relative
  // to the sender's base. Returns 0, or -1 when the frame is too large or the
  // packet could not be sent. An empty frame sends nothing and returns 0.
  // The packet goes out with no lock held: the transport may send again.
  int32_t SendAudio(FrameType frame_type, int8_t payload_type, uint32_t capture_timestamp,
                    const uint8_t* payload_data, size_t payload_size,
                    const RTPFragmentationHeader* fragmentation) EXCLUDES(crit_);

 private:
  const int32_t id_;
  Clock* const clock_;
  RTPSender* const rtp_sender_;
  rtc::Mutex crit_;
  bool last_frame_was_speech_ GUARDED_BY(crit_) = false;
  uint64_t refused_packets_ GUARDED_BY(crit_) = 0;
};

}  // namespace webrtc

#endif  // KIT_MODULES_RTP_RTCP_RTP_SENDER_AUDIO_H_
