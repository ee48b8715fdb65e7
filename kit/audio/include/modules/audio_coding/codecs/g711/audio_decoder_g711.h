// G.711 decoders: one byte per sample, channels interleaved.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_DECODER_G711_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_DECODER_G711_H_

#include "modules/audio_coding/codecs/audio_decoder.h"

namespace webrtc {

// The two laws differ only in the table that expands a byte to a sample.
class AudioDecoderG711 : public AudioDecoder {
 public:
  using ExpandFunction = int16_t (*)(uint8_t);

  int Init() override { return 0; }
  size_t Channels() const override { return channels_; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  AudioDecoderG711(size_t channels, ExpandFunction expand) : channels_(channels), expand_(expand) {}
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  const size_t channels_;
  const ExpandFunction expand_;
};

class AudioDecoderPcmU : public AudioDecoderG711 {
 public:
  explicit AudioDecoderPcmU(size_t channels);
};

class AudioDecoderPcmA : public AudioDecoderG711 {
 public:
  explicit AudioDecoderPcmA(size_t channels);
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_DECODER_G711_H_
