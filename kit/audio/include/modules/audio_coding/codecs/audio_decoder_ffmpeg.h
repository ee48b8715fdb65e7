// Decoders on libavcodec: G.722 (mono, 16 kHz) and iLBC (8 kHz, 20 or 30 ms
// frames, the mode taken from the packet size).
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_FFMPEG_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_FFMPEG_H_

#include <memory>

#include "modules/audio_coding/codecs/audio_decoder.h"

namespace webrtc {

namespace internal {
class FfmpegAudioDecoder;
}

class AudioDecoderG722 : public AudioDecoder {
 public:
  AudioDecoderG722();
  ~AudioDecoderG722() override;
  int Init() override;
  size_t Channels() const override { return 1; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  std::unique_ptr<internal::FfmpegAudioDecoder> codec_;
};

class AudioDecoderIlbc : public AudioDecoder {
 public:
  AudioDecoderIlbc();
  ~AudioDecoderIlbc() override;
  int Init() override;
  size_t Channels() const override { return 1; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  std::unique_ptr<internal::FfmpegAudioDecoder> codec_;
  int frame_bytes_ = 0;  // 38 (20 ms) or 50 (30 ms) once a packet was seen
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_FFMPEG_H_
