/*
 * Expands G.711 bytes to one 16-bit sample each, using the µ-law or A-law function chosen by the
 * subclass constructor.
 */
#include "modules/audio_coding/codecs/g711/audio_decoder_g711.h"

#include "modules/audio_coding/codecs/g711/g711.h"

namespace webrtc {

int AudioDecoderG711::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  // Duration is per channel, so 320 stereo bytes give 160, while DecodeInternal returns all 320
  // samples.
  return static_cast<int>(encoded_len / channels_);
}

int AudioDecoderG711::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                     size_t max_decoded_bytes, int16_t* decoded,
                                     SpeechType* speech_type) {
  *speech_type = kSpeech;
  // Counts every byte, whereas the duration rounds down when the length is not a multiple of the
  // channels.
  if (encoded_len * sizeof(int16_t) > max_decoded_bytes) return -1;
  for (size_t i = 0; i < encoded_len; ++i) decoded[i] = expand_(encoded[i]);
  return static_cast<int>(encoded_len);
}

AudioDecoderPcmU::AudioDecoderPcmU(size_t channels)
    : AudioDecoderG711(channels, g711::UlawToLinear) {}

AudioDecoderPcmA::AudioDecoderPcmA(size_t channels)
    : AudioDecoderG711(channels, g711::AlawToLinear) {}

}  // namespace webrtc
