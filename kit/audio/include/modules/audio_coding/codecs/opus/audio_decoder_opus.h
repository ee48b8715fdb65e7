// Opus decoder on libopus, always producing 48000 Hz output.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_OPUS_AUDIO_DECODER_OPUS_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_OPUS_AUDIO_DECODER_OPUS_H_

#include <memory>

#include "modules/audio_coding/codecs/audio_decoder.h"

// Adapts a libopus decoder to the AudioDecoder interface: the base class's Decode passes each
// non-empty packet to DecodeInternal, and Init replaces the state held in decoder_, while the
// channel count stays fixed for the object's life.
struct OpusDecoder;

namespace webrtc {

class AudioDecoderOpus : public AudioDecoder {
 public:
  explicit AudioDecoderOpus(size_t channels);
  ~AudioDecoderOpus() override;
  // Creates (or re-creates) the libopus decoder; -1 when that fails.
  int Init() override;
  size_t Channels() const override { return channels_; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  // Its operator is defined out of line, so this header needs only the forward declaration of
  // OpusDecoder.
  struct DecoderDeleter {
    void operator()(OpusDecoder* decoder) const;
  };
  const size_t channels_;
  std::unique_ptr<OpusDecoder, DecoderDeleter> decoder_;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_OPUS_AUDIO_DECODER_OPUS_H_
