/*
 * Guards a codec's DecodeInternal by refusing missing or empty input and packets whose
 * PacketDuration says the samples would not fit the output buffer.
 */
#include "modules/audio_coding/codecs/audio_decoder.h"

namespace webrtc {

int AudioDecoder::Decode(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                         size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) {
  if (!encoded || encoded_len == 0 || !decoded) return -1;
  SpeechType ignored = kSpeech;
  if (!speech_type) speech_type = &ignored;
  const int duration = PacketDuration(encoded, encoded_len);
  // A duration of zero or less skips this check and leaves the bound to DecodeInternal.
  if (duration > 0 &&
      static_cast<size_t>(duration) * Channels() * sizeof(int16_t) > max_decoded_bytes) {
    return -1;
  }
  return DecodeInternal(encoded, encoded_len, sample_rate_hz, max_decoded_bytes, decoded,
                        speech_type);
}

}  // namespace webrtc
