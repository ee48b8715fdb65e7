// L16 encoder: 16-bit linear PCM in network byte order (RFC 3551), channels
// interleaved, at any rate that is a multiple of 100 Hz.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_PCM16B_AUDIO_ENCODER_PCM16B_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_PCM16B_AUDIO_ENCODER_PCM16B_H_

#include <memory>

#include "modules/audio_coding/codecs/audio_encoder_mutable_impl.h"
#include "modules/audio_coding/codecs/audio_encoder_pcm.h"

namespace webrtc {

class AudioEncoderPcm16B : public AudioEncoderPcm {
 public:
  static std::unique_ptr<AudioEncoderPcm16B> Create(const Config& config);

 protected:
  size_t EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) override;
  size_t EncodedBytes(size_t num_samples) const override { return 2 * num_samples; }

 private:
  using AudioEncoderPcm::AudioEncoderPcm;
};

class AudioEncoderMutablePcm16B : public AudioEncoderMutableImpl<AudioEncoderPcm16B> {
 public:
  static std::unique_ptr<AudioEncoderMutable> Create(const CodecInst& codec);

 private:
  using AudioEncoderMutableImpl::AudioEncoderMutableImpl;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_PCM16B_AUDIO_ENCODER_PCM16B_H_
