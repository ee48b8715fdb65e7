/*
 * Picks a WebRTC decoder for a codec description and turns encoded packets into 16-bit PCM with
 * it. Create() returns only an object whose createImp() succeeded, so Decode() and NumChannels()
 * can use the inner decoder without a null check. Decode() takes the output room in bytes and
 * replaces it with the bytes produced.
 */
#include "swaudiodecoder.h"

#include <cstring>

#include "codec_names.h"
#include "comm/obj_log.h"
#include "pcm_raw_decoder.h"

namespace zarvo {

AudioDecoder* AudioDecoder::Create(const AudioCodecInst& codec) {
  auto decoder = std::make_unique<SWAudioDecoder>();
  if (decoder->createImp(codec) != 0) return nullptr;
  return decoder.release();
}

Result SWAudioDecoder::createImp(const AudioCodecInst& codec) {
  // SampleRateHz4Init() returns 16 bits, where 96000 would read as 30464, so the rate is checked
  // before a decoder is built.
  if (!RateFitsCodecInterface(codec)) {
    OBJ_LOG_F(LS_ERROR) << "sample rate out of range." << toString(codec);
    return 1008;
  }
  const webrtc::NetEqDecoder type = CodecInst2CodecType(codec);
  if (IsPcm16B(codec)) {
    imp_ = std::make_unique<webrtc::AudioDecoderPcmRaw>(codec.channels);
  } else if (!IsIsac(codec)) {  // no iSAC decoder on this platform
    imp_.reset(webrtc::CreateAudioDecoder(type));
  }
  if (!imp_) {
    OBJ_LOG_F(LS_ERROR) << "decoder not supported." << toString(codec);
    return 1009;
  }
  const int ret = imp_->Init();
  if (ret != 0) {
    OBJ_LOG_F(LS_ERROR) << "decoder:" << toString(codec) << " Init ret:" << ret;
    imp_.reset();
    return 1001;
  }
  OBJ_LOG_F(LS_INFO) << "create decoder " << toString(codec) << " imp:" << imp_.get();
  plfreq_ = codec.plfreq;
  name_ = std::string(codec.plname, strnlen(codec.plname, sizeof(codec.plname)));
  return 0;
}

Result SWAudioDecoder::Decode(const uint8_t* encoded, uint16_t encoded_len, uint16_t sample_rate_hz,
                              uint16_t& decoded_bytes, int16_t* decoded) {
  const uint16_t capacity = decoded_bytes;
  webrtc::AudioDecoder::SpeechType speech_type = webrtc::AudioDecoder::kSpeech;
  const int samples =
      imp_->Decode(encoded, encoded_len, sample_rate_hz, capacity, decoded, &speech_type);
  // The inner count covers all channels, so 160 samples become 320 bytes. Zero or a negative count
  // gives zero bytes, still with result 0.
  decoded_bytes = samples > 0 ? static_cast<uint16_t>(2 * samples) : 0;
  return 0;
}

}  // namespace zarvo
