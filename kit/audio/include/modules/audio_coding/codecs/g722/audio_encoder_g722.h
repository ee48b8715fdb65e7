// G.722 encoder (mono, 16 kHz audio, 64 kbit/s) on libavcodec's G.722 codec.
// Its RTP clock runs at 8000 Hz (RFC 3551).
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_G722_AUDIO_ENCODER_G722_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_G722_AUDIO_ENCODER_G722_H_

#include <memory>

#include "modules/audio_coding/codecs/audio_encoder_mutable_impl.h"
#include "modules/audio_coding/codecs/audio_encoder_pcm.h"

namespace webrtc {

namespace internal {
class FfmpegAudioEncoder;
}

class AudioEncoderG722 : public AudioEncoderPcm {
 public:
  static std::unique_ptr<AudioEncoderG722> Create(const Config& config);
  ~AudioEncoderG722() override;

  int RtpTimestampRateHz() const override { return 8000; }
  int GetTargetBitrate() const override { return 64000; }

 protected:
  size_t EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) override;
  size_t EncodedBytes(size_t num_samples) const override { return num_samples / 2; }

 private:
  AudioEncoderG722(const Config& config, std::unique_ptr<internal::FfmpegAudioEncoder> codec);

  std::unique_ptr<internal::FfmpegAudioEncoder> codec_;
};

class AudioEncoderMutableG722 : public AudioEncoderMutableImpl<AudioEncoderG722> {
 public:
  // Null unless the record is 16000 Hz mono with whole 10 ms packets.
  static std::unique_ptr<AudioEncoderMutable> Create(const CodecInst& codec);

 private:
  using AudioEncoderMutableImpl::AudioEncoderMutableImpl;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_G722_AUDIO_ENCODER_G722_H_
