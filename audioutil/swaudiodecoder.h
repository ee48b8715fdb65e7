// The library's audio decoder: one of the kit's decoders chosen by codec.
#ifndef CLIPDECK_AUDIOUTIL_SWAUDIODECODER_H_
#define CLIPDECK_AUDIOUTIL_SWAUDIODECODER_H_

#include <memory>
#include <string>

#include "audioutil/audio_codec.h"
#include "modules/audio_coding/codecs/audio_decoder.h"

namespace zarvo {

class SWAudioDecoder : public AudioDecoder {
 public:
  SWAudioDecoder() = default;
  ~SWAudioDecoder() override = default;

  // 0, 1009 for a codec no decoder handles, 1001 when the decoder fails Init.
  Result createImp(const AudioCodecInst& codec);

  Result Decode(const uint8_t* encoded, uint16_t encoded_len, uint16_t sample_rate_hz,
                uint16_t& decoded_bytes, int16_t* decoded) override;
  uint16_t NumChannels() const override { return static_cast<uint16_t>(imp_->Channels()); }
  uint16_t SampleRateHz4Init() const override { return static_cast<uint16_t>(plfreq_); }

 private:
  std::unique_ptr<webrtc::AudioDecoder> imp_;
  int plfreq_ = 0;
  std::string name_;
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_SWAUDIODECODER_H_
