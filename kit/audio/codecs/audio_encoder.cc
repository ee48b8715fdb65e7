/*
 * Checks that input is exactly one 10 ms block before passing it to EncodeInternal, and bounds the
 * size reported back.
 */
#include "modules/audio_coding/codecs/audio_encoder.h"

namespace webrtc {

AudioEncoder::EncodedInfo AudioEncoder::Encode(uint32_t rtp_timestamp, const int16_t* audio,
                                               size_t num_samples_per_channel,
                                               size_t max_encoded_bytes, uint8_t* encoded) {
  // At 48000 Hz a block is 480 samples per channel; other lengths return an empty EncodedInfo.
  if (!audio || !encoded || SampleRateHz() <= 0 ||
      num_samples_per_channel != static_cast<size_t>(SampleRateHz() / 100)) {
    return EncodedInfo();
  }
  EncodedInfo info = EncodeInternal(rtp_timestamp, audio, max_encoded_bytes, encoded);
  if (info.encoded_bytes > max_encoded_bytes) info.encoded_bytes = 0;  // never report overrun
  return info;
}

}  // namespace webrtc
