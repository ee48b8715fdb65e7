// Base of the sample-by-sample encoders (G.711, L16, G.722): collects 10 ms
// blocks until a packet is full, then encodes the whole packet at once.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_PCM_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_PCM_H_

#include <vector>

#include "modules/audio_coding/codecs/audio_encoder.h"
#include "modules/audio_coding/codecs/codec_inst.h"

namespace webrtc {

class AudioEncoderPcm : public AudioEncoder {
 public:
  struct Config {
    int sample_rate_hz = 8000;
    int num_channels = 1;
    int frames_per_packet = 2;  // 10 ms blocks
    int payload_type = 0;
  };
  // Settings from a codec record: packet length from pacsize at plfreq, which
  // must be a whole number of 10 ms blocks (1 to 6). Returns false otherwise.
  static bool ConfigFromCodecInst(const CodecInst& codec, Config* config);

  int SampleRateHz() const override { return config_.sample_rate_hz; }
  int NumChannels() const override { return config_.num_channels; }
  size_t MaxEncodedBytes() const override;
  int Num10MsFramesInNextPacket() const override { return config_.frames_per_packet; }
  int Max10MsFramesInAPacket() const override { return config_.frames_per_packet; }
  int GetTargetBitrate() const override;

 protected:
  explicit AudioEncoderPcm(const Config& config);

  EncodedInfo EncodeInternal(uint32_t rtp_timestamp, const int16_t* audio, size_t max_encoded_bytes,
                             uint8_t* encoded) override;

  // Encodes `num_samples` interleaved samples into `encoded`, which has room
  // for EncodedBytes(num_samples). Returns the bytes written.
  virtual size_t EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) = 0;
  virtual size_t EncodedBytes(size_t num_samples) const = 0;

 private:
  size_t SamplesPerPacket() const;

  const Config config_;
  std::vector<int16_t> speech_buffer_;
  uint32_t first_timestamp_in_buffer_ = 0;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_PCM_H_
