// G.711 encoders (µ-law "PCMU", A-law "PCMA") at 8000 Hz, one byte per sample,
// channels interleaved.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_ENCODER_G711_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_ENCODER_G711_H_

#include <memory>

#include "modules/audio_coding/codecs/audio_encoder_mutable_impl.h"
#include "modules/audio_coding/codecs/audio_encoder_pcm.h"

namespace webrtc {

class AudioEncoderPcmU : public AudioEncoderPcm {
 public:
  static std::unique_ptr<AudioEncoderPcmU> Create(const Config& config);
  static bool ConfigFromCodecInst(const CodecInst& codec, Config* config);

 protected:
  size_t EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) override;
  size_t EncodedBytes(size_t num_samples) const override { return num_samples; }

 private:
  using AudioEncoderPcm::AudioEncoderPcm;
};

class AudioEncoderPcmA : public AudioEncoderPcm {
 public:
  static std::unique_ptr<AudioEncoderPcmA> Create(const Config& config);
  static bool ConfigFromCodecInst(const CodecInst& codec, Config* config);

 protected:
  size_t EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) override;
  size_t EncodedBytes(size_t num_samples) const override { return num_samples; }

 private:
  using AudioEncoderPcm::AudioEncoderPcm;
};

class AudioEncoderMutablePcmU : public AudioEncoderMutableImpl<AudioEncoderPcmU> {
 public:
  // Null when the record is not 8000 Hz, 1 or 2 channels, whole 10 ms packets.
  static std::unique_ptr<AudioEncoderMutable> Create(const CodecInst& codec);

 private:
  using AudioEncoderMutableImpl::AudioEncoderMutableImpl;
};

class AudioEncoderMutablePcmA : public AudioEncoderMutableImpl<AudioEncoderPcmA> {
 public:
  static std::unique_ptr<AudioEncoderMutable> Create(const CodecInst& codec);

 private:
  using AudioEncoderMutableImpl::AudioEncoderMutableImpl;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_ENCODER_G711_H_
