#include "audioutil/audio_trans2rtp.h"

#include <utility>
#include <vector>

#include "OutGoingRtpSender.h"
#include "audioutil/audio_transcoder.h"
#include "codec_names.h"
#include "comm/obj_log.h"
#include "payload_table.h"

namespace zarvo {

AudioTrans2Rtp::AudioTrans2Rtp(AudioCodecInst codec_in, AudioCodecInst codec_out)
    : transcoder_(AudioTranscoder::Create(codec_in, codec_out)) {
  OBJ_LOG_F(LS_INFO);
  if (!transcoder_) {
    OBJ_LOG_F(LS_ERROR) << "transcoder not supported. in:" << toString(codec_in)
                        << " out:" << toString(codec_out);
  }
}

AudioTrans2Rtp::~AudioTrans2Rtp() {
  OBJ_LOG_F(LS_INFO);
  transcoder_.reset();  // its listener points at the sender
  rtpsender_.reset();
}

void AudioTrans2Rtp::SetSsrc(uint32_t ssrc) {
  OBJ_LOG_F(LS_INFO) << "ssrc_ = " << __builtin_bswap32(ssrc_)
                     << " ssrc = " << __builtin_bswap32(ssrc);
  ssrc_ = ssrc;
}

void AudioTrans2Rtp::SetPayloadType(int payload) {
  OBJ_LOG_F(LS_INFO) << "audio_payload_ = " << payload_type_ << " payload = " << payload;
  if (!IsRtpPayloadType(payload)) {
    // Seven bits in the RTP header: a larger value would be cut or dropped.
    OBJ_LOG_F(LS_ERROR) << "payload type " << payload << " refused: RTP allows 0 to 127; keeping "
                        << payload_type_;
    return;
  }
  payload_type_ = payload;
}

void AudioTrans2Rtp::SetRtpDataCb(OutGoingDataCallBackFUNC cb, AudioCodecInst cInst) {
  if (!cb) {
    OBJ_LOG_F(LS_WARNING) << "empty callback, no sender created.";
    return;
  }
  auto sender = std::make_unique<AudioRtpSender>(0, std::move(cb), cInst);
  if (ssrc_ != 0) sender->SetSSRC(ssrc_);
  if (payload_type_ != 10000) {
    OBJ_LOG_F(LS_INFO) << "audio_payload_ = " << payload_type_;
    sender->setAudioPayload(static_cast<uint8_t>(payload_type_ & 0xFF));
  }
  if (transcoder_) {
    AudioRtpSender* target = sender.get();
    const bool network_order = IsPcm16B(cInst);
    std::vector<uint8_t> swapped;
    transcoder_->SetListener([this, target, network_order, swapped](
                                 const uint8_t* data, uint16_t len, uint32_t timestamp) mutable {
      if (network_order) {
        // The library's L16 is in machine order; RTP peers read L16 in
        // network order (RFC 3551).
        swapped.assign(data, data + len);
        for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        data = swapped.data();
      }
      sending_ = true;
      target->SendAudio(webrtc::kAudioFrameCN, static_cast<int8_t>(target->audioPayload()),
                        timestamp, data, len, nullptr);
      sending_ = false;
      retired_sender_.reset();
    });
  }
  // A sender replaced from inside its own callback is still sending: it goes
  // when that packet is done.
  if (sending_ && !retired_sender_) retired_sender_ = std::move(rtpsender_);
  rtpsender_ = std::move(sender);  // the listener now points at the new sender
}

Result AudioTrans2Rtp::Transcodec(uint32_t timestamp_in, const uint8_t* encoded_in,
                                  uint16_t encoded_in_bytes) {
  if (transcoder_) transcoder_->Transcodec(timestamp_in, encoded_in, encoded_in_bytes);
  return 0;
}

}  // namespace zarvo
