// The kit's audio decoder interface: one encoded packet in, interleaved
// 16-bit PCM out.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

class AudioDecoder {
 public:
  enum SpeechType { kSpeech = 1, kComfortNoise = 2 };

  virtual ~AudioDecoder() = default;

  // Decodes one packet into at most max_decoded_bytes at `decoded`. Returns
  // the samples written (all channels together) or -1.
  int Decode(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
             size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type);

  // Resets the decoder state; 0 on success.
  virtual int Init() = 0;
  virtual size_t Channels() const = 0;
  // Samples per channel the packet decodes to, or -1 when unknown.
  virtual int PacketDuration(const uint8_t* encoded, size_t encoded_len) const { return -1; }

 protected:
  // Called by Decode with a non-empty packet and a non-null output of
  // max_decoded_bytes.
  virtual int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                             size_t max_decoded_bytes, int16_t* decoded,
                             SpeechType* speech_type) = 0;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_H_
