/*
 * Packets built by the kit's RTP classes leave through a caller's function. The object plays both
 * kit roles at once, the audio packetiser and the sender it works through, so packets end up in
 * SendToNetwork here, which passes them to m_callBack. The payload type picked at construction
 * stands until setAudioPayload replaces it.
 */
#include "OutGoingRtpSender.h"

#include <utility>

#include "comm/obj_log.h"
#include "payload_table.h"

namespace zarvo {

AudioRtpSender::AudioRtpSender(uint32_t agent_id, OutGoingDataCallBackFUNC callBack,
                               const AudioCodecInst& ac)
    : webrtc::RTPSenderAudio(0, webrtc::Clock::GetRealTimeClock(), this),
      webrtc::RTPSender(0, false, webrtc::Clock::GetRealTimeClock(), nullptr),
      audio_payload_(RtpPayloadTypeOf(ac)),
      m_agentId(agent_id),
      m_codec_in(ac),
      m_callBack(std::move(callBack)) {
  OBJ_LOG_F(LS_INFO) << "audio_payload_ = " << audio_payload_ << " pltype = " << ac.pltype;
  // The table's 130 for L16 at 44100 Hz, for example, is replaced by 97.
  if (audio_payload_ != ac.pltype) {
    OBJ_LOG_F(LS_WARNING) << "pltype " << ac.pltype << " of " << toString(ac)
                          << " does not fit RTP's 7 bits; sending dynamic payload type "
                          << audio_payload_;
  }
}

void AudioRtpSender::setAudioPayload(uint8_t payload) {
  OBJ_LOG_F(LS_INFO) << "audio_payload_ = " << audio_payload_
                     << " payload = " << static_cast<int>(payload);
  audio_payload_ = payload;
}

int32_t AudioRtpSender::SendToNetwork(uint8_t* data_buffer, size_t payload_length,
                                      size_t rtp_header_length, int64_t capture_time_ms,
                                      webrtc::StorageType storage, Priority priority) {
  // The buffer starts with the RTP header, so both lengths count: 12 + 160 gives 172 bytes.
  if (m_callBack) {
    m_callBack(m_agentId, reinterpret_cast<char*>(data_buffer),
               static_cast<int>(payload_length + rtp_header_length), OUT_GOING_DATA_TYPE_AUDIO);
  }
  return 0;
}

}  // namespace zarvo
