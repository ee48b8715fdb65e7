#include "modules/audio_coding/codecs/g711/audio_decoder_g711.h"

#include "modules/audio_coding/codecs/g711/g711.h"

namespace webrtc {
namespace {

template <int16_t (*Expand)(uint8_t)>
int DecodeG711(const uint8_t* encoded, size_t encoded_len, size_t max_decoded_bytes,
               int16_t* decoded) {
  if (encoded_len * sizeof(int16_t) > max_decoded_bytes) return -1;
  for (size_t i = 0; i < encoded_len; ++i) decoded[i] = Expand(encoded[i]);
  return static_cast<int>(encoded_len);
}

}  // namespace

int AudioDecoderPcmU::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  return static_cast<int>(encoded_len / channels_);
}

int AudioDecoderPcmU::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                     size_t max_decoded_bytes, int16_t* decoded,
                                     SpeechType* speech_type) {
  *speech_type = kSpeech;
  return DecodeG711<g711::UlawToLinear>(encoded, encoded_len, max_decoded_bytes, decoded);
}

int AudioDecoderPcmA::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  return static_cast<int>(encoded_len / channels_);
}

int AudioDecoderPcmA::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                     size_t max_decoded_bytes, int16_t* decoded,
                                     SpeechType* speech_type) {
  *speech_type = kSpeech;
  return DecodeG711<g711::AlawToLinear>(encoded, encoded_len, max_decoded_bytes, decoded);
}

}  // namespace webrtc
