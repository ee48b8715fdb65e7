// G.711 decoders: one byte per sample, channels interleaved.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_DECODER_G711_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_DECODER_G711_H_

#include "modules/audio_coding/codecs/audio_decoder.h"

namespace webrtc {

class AudioDecoderPcmU : public AudioDecoder {
 public:
  explicit AudioDecoderPcmU(size_t channels) : channels_(channels) {}
  int Init() override { return 0; }
  size_t Channels() const override { return channels_; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  const size_t channels_;
};

class AudioDecoderPcmA : public AudioDecoder {
 public:
  explicit AudioDecoderPcmA(size_t channels) : channels_(channels) {}
  int Init() override { return 0; }
  size_t Channels() const override { return channels_; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  const size_t channels_;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_DECODER_G711_H_
