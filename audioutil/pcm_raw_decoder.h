// The L16 decoder: takes the library's L16 packets (16-bit little-endian
// samples, as the encoder hands them out) unchanged.
#ifndef CLIPDECK_AUDIOUTIL_PCM_RAW_DECODER_H_
#define CLIPDECK_AUDIOUTIL_PCM_RAW_DECODER_H_

#include "modules/audio_coding/codecs/audio_decoder.h"

namespace webrtc {

class AudioDecoderPcmRaw : public AudioDecoder {
 public:
  explicit AudioDecoderPcmRaw(size_t channels) : channels_(channels < 1 ? 1 : channels) {}
  int Init() override { return 0; }
  size_t Channels() const override { return channels_; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override {
    return static_cast<int>(encoded_len / (channels_ * 2));
  }

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  const size_t channels_;
};

}  // namespace webrtc

#endif  // CLIPDECK_AUDIOUTIL_PCM_RAW_DECODER_H_
