// AAC-LC encoder on libavcodec's native AAC encoder, writing raw access units
// or ADTS frames. It takes 10 ms blocks and emits one packet per 1024 samples
// per channel; the encoder's start-up delay produces nothing at first.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_ENCODER_AAC_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_ENCODER_AAC_H_

#include <memory>
#include <vector>

#include "modules/audio_coding/codecs/audio_encoder_mutable_impl.h"
#include "modules/audio_coding/codecs/codec_inst.h"

namespace webrtc {

namespace internal {
class FfmpegAudioEncoder;
}

class AudioEncoderSoftwareAac : public AudioEncoder {
 public:
  struct Config {
    int num_channels = 1;
    int payload_type = 0;
    int bitrate_bps = 32000;
    int sample_rate_hz = 48000;
    bool raw = false;  // raw access units instead of ADTS frames
  };
  explicit AudioEncoderSoftwareAac(const Config& config);
  ~AudioEncoderSoftwareAac() override;
  // Null when the codec cannot be opened with these settings or the rate is
  // not a multiple of 100 Hz.
  static std::unique_ptr<AudioEncoderSoftwareAac> Create(const Config& config);

  bool IsOpen() const { return codec_ != nullptr; }
  int SampleRateHz() const override { return sample_rate_hz_; }
  int NumChannels() const override { return num_channels_; }
  size_t MaxEncodedBytes() const override { return max_encoded_bytes_; }
  int Num10MsFramesInNextPacket() const override { return -1; }
  int Max10MsFramesInAPacket() const override { return -1; }
  int GetTargetBitrate() const override { return bitrate_bps_; }

 protected:
  EncodedInfo EncodeInternal(uint32_t rtp_timestamp, const int16_t* audio, size_t max_encoded_bytes,
                             uint8_t* encoded) override;

 private:
  size_t WriteAdtsHeader(size_t payload_bytes, uint8_t* out) const;

  std::unique_ptr<internal::FfmpegAudioEncoder> codec_;
  const int sample_rate_hz_;
  const int num_channels_;
  const int payload_type_;
  const size_t samples_per_10ms_;  // all channels
  const int bitrate_bps_;
  size_t input_samples_ = 0;  // per codec frame, all channels
  size_t max_encoded_bytes_ = 0;
  std::vector<int16_t> input_buffer_;
  uint32_t output_timestamp_ = 0;
  const bool raw_;
};

class AudioEncoderMutableSoftwareAac : public AudioEncoderMutableImpl<AudioEncoderSoftwareAac> {
 private:
  friend class AudioEncoderMutableAac;
  using AudioEncoderMutableImpl::AudioEncoderMutableImpl;
};

class AudioEncoderMutableAac {
 public:
  // Null when the encoder refuses the record's settings.
  static std::unique_ptr<AudioEncoderMutable> Create(const CodecInst& codec, bool raw);
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_ENCODER_AAC_H_
