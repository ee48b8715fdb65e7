/*
 * Scales the loudness of encoded packets by decoding, multiplying and encoding again with the same
 * codec. Gain() stores the output pointer and limit in members, runs the transcoder, and its two
 * callbacks change the PCM and copy the result out before Transcodec() returns. A gain near 1
 * skips all that and copies the packet.
 */
#include "swaudiogain.h"

#include <cmath>
#include <cstring>

#include "comm/obj_log.h"
#include "payload_table.h"

namespace zarvo {

AudioGain* AudioGain::Create() { return new SWAudioGain(); }

Result SWAudioGain::SetGain(float gain) {
  if (gain == gain_) return 0;
  if (!(gain > 0.2f && gain < 5.0f)) {  // also refuses NaN
    OBJ_LOG_F(LS_WARNING) << "invalid gain:" << gain << " must range in[0.2f, 5.0f]";
    return 1008;
  }
  OBJ_LOG_F(LS_INFO) << "gain old:" << gain_ << " new:" << gain;
  gain_ = gain;
  return 0;
}

Result SWAudioGain::Gain(uint16_t apayload, const uint8_t* encoded_in, uint16_t encoded_in_bytes,
                         uint8_t* encoded_out, uint16_t& encoded_out_bytes) {
  if (encoded_in_bytes == 0 || !encoded_in || !encoded_out || encoded_out_bytes == 0) {
    return 1008;
  }
  encoded_out_param_ = encoded_out;
  // Starts as the input length, so OnTransfoData() drops a result longer than the packet that came
  // in.
  encoded_out_bytes_ = encoded_in_bytes;
  has_encoded_out_ = false;
  if (IsUnity(gain_)) {
    std::memcpy(encoded_out, encoded_in, encoded_in_bytes);
    encoded_out_bytes = encoded_in_bytes;
    return 0;
  }
  // The codec pair is kept while the payload type stays the same, so its state carries over
  // between packets. A type without a codec is remembered too and gives 1015 without another
  // lookup.
  if (apayload != payload_) {
    payload_ = apayload;
    resetCodec();
  }
  if (!transf_) return 1015;
  transf_->Transcodec(0, encoded_in, encoded_in_bytes);
  // A call can succeed yet deliver nothing, as when the encoder is still waiting for the rest of a
  // packet.
  if (!has_encoded_out_) {
    encoded_out_bytes = 0;
    return 1009;
  }
  encoded_out_bytes = encoded_out_bytes_;
  return 0;
}

void SWAudioGain::resetCodec() {
  OBJ_LOG_F(LS_INFO) << "audio payload:" << payload_;
  transf_.reset();
  const AudioCodecInst* codec = AudioCodec4Pltype(payload_);
  if (!codec) return;
  std::unique_ptr<AudioDecoder> dec(AudioDecoder::Create(*codec));
  std::unique_ptr<AudioEncoder> enc(AudioEncoder::Create(*codec));
  if (!dec || !enc) return;  // a payload type whose codec this platform lacks
  transf_ = std::make_shared<SWAudioTranscoder>(std::move(dec), std::move(enc));
  transf_->SetGainFunc([this](int16_t* pcm, uint16_t len) { OnGainProcess(pcm, len); });
  transf_->SetListener(
      [this](const uint8_t* data, uint16_t len, uint32_t ts) { OnTransfoData(data, len, ts); });
}

void SWAudioGain::OnGainProcess(int16_t* pcm, uint16_t len) {
  if (IsUnity(gain_)) return;
  const size_t samples = len / 2;
  if (gain_ >= 1.0f) {
    // Samples past the limit are saturated before multiplying could overflow 16 bits. A gain of 2
    // gives 16383, which still scales to 32766.
    const int16_t limit = static_cast<int16_t>(std::trunc(32767.0 / gain_));
    for (size_t i = 0; i < samples; ++i) {
      if (pcm[i] > limit) {
        pcm[i] = 32767;
      } else if (pcm[i] < -limit) {
        pcm[i] = -32768;
      } else {
        pcm[i] = static_cast<int16_t>(std::trunc(pcm[i] * gain_));
      }
    }
  } else {
    for (size_t i = 0; i < samples; ++i) pcm[i] = static_cast<int16_t>(std::trunc(pcm[i] * gain_));
  }
}

void SWAudioGain::OnTransfoData(const uint8_t* data, uint16_t len, uint32_t timestamp) {
  if (len > encoded_out_bytes_ || !encoded_out_param_) return;
  std::memcpy(encoded_out_param_, data, len);
  encoded_out_bytes_ = len;
  has_encoded_out_ = true;
}

}  // namespace zarvo
