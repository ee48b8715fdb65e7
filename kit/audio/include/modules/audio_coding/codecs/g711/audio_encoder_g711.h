// G.711 encoders (µ-law "PCMU", A-law "PCMA") at 8000 Hz, one byte per sample,
// channels interleaved.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_ENCODER_G711_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_G711_AUDIO_ENCODER_G711_H_

#include <memory>

#include "modules/audio_coding/codecs/audio_encoder_mutable_impl.h"
#include "modules/audio_coding/codecs/audio_encoder_pcm.h"

namespace webrtc {

// The two laws differ only in the function that compresses a sample to a byte.
class AudioEncoderG711 : public AudioEncoderPcm {
 public:
  using CompressFunction = uint8_t (*)(int16_t);

  // True for 8000 Hz records that AudioEncoderPcm accepts.
  static bool ConfigFromCodecInst(const CodecInst& codec, Config* config);

 protected:
  AudioEncoderG711(const Config& config, CompressFunction compress)
      : AudioEncoderPcm(config), compress_(compress) {}
  size_t EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) override;
  size_t EncodedBytes(size_t num_samples) const override { return num_samples; }

 private:
  const CompressFunction compress_;
};

class AudioEncoderPcmU : public AudioEncoderG711 {
 public:
  // Null unless the configuration is at 8000 Hz.
  static std::unique_ptr<AudioEncoderPcmU> Create(const Config& config);

 private:
  explicit AudioEncoderPcmU(const Config& config);
};

class AudioEncoderPcmA : public AudioEncoderG711 {
 public:
  static std::unique_ptr<AudioEncoderPcmA> Create(const Config& config);

 private:
  explicit AudioEncoderPcmA(const Config& config);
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
