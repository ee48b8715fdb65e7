// The kit's audio RTP sender with its network output redirected to a
// caller's function.
#ifndef CLIPDECK_AUDIOUTIL_OUTGOINGRTPSENDER_H_
#define CLIPDECK_AUDIOUTIL_OUTGOINGRTPSENDER_H_

#include <cstdint>

#include "audioutil/audio_trans2rtp.h"
#include "modules/rtp_rtcp/rtp_sender.h"
#include "modules/rtp_rtcp/rtp_sender_audio.h"

namespace zarvo {

class AudioRtpSender : public webrtc::RTPSenderAudio, public webrtc::RTPSender {
 public:
  // callBack receives every packet built; it must not be empty.
  AudioRtpSender(uint32_t agent_id, OutGoingDataCallBackFUNC callBack, const AudioCodecInst& ac);

  void setAudioPayload(uint8_t payload);
  int audioPayload() const { return audio_payload_; }

  int32_t SendToNetwork(uint8_t* data_buffer, size_t payload_length, size_t rtp_header_length,
                        int64_t capture_time_ms, webrtc::StorageType storage,
                        Priority priority) override;

 private:
  int audio_payload_;
  uint32_t m_agentId;
  AudioCodecInst m_codec_in;
  OutGoingDataCallBackFUNC m_callBack;
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_OUTGOINGRTPSENDER_H_
