/*
 * Decoding is a plain copy, as the packets already hold samples.
 */
#include "pcm_raw_decoder.h"

#include <cstring>

namespace webrtc {

int AudioDecoderPcmRaw::DecodeInternal(const uint8_t* encoded, size_t encoded_len,
                                       int sample_rate_hz, size_t max_decoded_bytes,
                                       int16_t* decoded, SpeechType* speech_type) {
  const size_t bytes = encoded_len & ~static_cast<size_t>(1);  // whole samples only
  if (bytes > max_decoded_bytes) return -1;
  std::memcpy(decoded, encoded, bytes);
  *speech_type = kSpeech;
  // Counts samples over all channels: 640 bytes give 320, mono or stereo.
  return static_cast<int>(bytes / 2);
}

}  // namespace webrtc
