// Opus encoder on libopus at 48000 Hz, mono or stereo, packets of 10, 20, 40
// or 60 ms.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_OPUS_AUDIO_ENCODER_OPUS_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_OPUS_AUDIO_ENCODER_OPUS_H_

#include <memory>
#include <vector>

#include "modules/audio_coding/codecs/audio_encoder_mutable_impl.h"
#include "modules/audio_coding/codecs/codec_inst.h"

// Turns 10 ms PCM blocks into Opus packets, with speech_buffer_ holding samples between Encode
// calls. Outside code gets an instance through Create, as the constructor is private. The mutable
// wrapper locks around each call, and its Reset builds a new encoder from the kept Config.
struct OpusEncoder;

namespace webrtc {

class AudioEncoderOpus : public AudioEncoder {
 public:
  struct Config {
    // At 48000 Hz a block is 480 samples per channel, so the default 2 gives 20 ms packets of 960.
    int frames_per_packet = 2;  // 10 ms blocks
    int num_channels = 1;
    int payload_type = 111;
    int bitrate_bps = 64000;
  };
  static bool ConfigFromCodecInst(const CodecInst& codec, Config* config);
  static std::unique_ptr<AudioEncoderOpus> Create(const Config& config);
  ~AudioEncoderOpus() override;

  int SampleRateHz() const override { return 48000; }
  int NumChannels() const override { return config_.num_channels; }
  size_t MaxEncodedBytes() const override;
  int Num10MsFramesInNextPacket() const override { return config_.frames_per_packet; }
  int Max10MsFramesInAPacket() const override { return config_.frames_per_packet; }
  int GetTargetBitrate() const override { return bitrate_bps_; }
  void SetTargetBitrate(int bits_per_second) override;
  void SetProjectedPacketLossRate(double fraction) override;

 protected:
  EncodedInfo EncodeInternal(uint32_t rtp_timestamp, const int16_t* audio, size_t max_encoded_bytes,
                             uint8_t* encoded) override;

 private:
  struct EncoderDeleter {
    void operator()(OpusEncoder* encoder) const;
  };
  AudioEncoderOpus(const Config& config, std::unique_ptr<OpusEncoder, EncoderDeleter> encoder);

  const Config config_;
  std::unique_ptr<OpusEncoder, EncoderDeleter> encoder_;
  // Separate from the const config_ so that the reported rate can change after construction; the
  // wrapper's Reset starts from Config::bitrate_bps, not from this.
  int bitrate_bps_;
  std::vector<int16_t> speech_buffer_;
  // EncodedInfo carries the timestamp of a packet's first sample, not of the block that completes
  // it: a 20 ms packet begun at 0 is completed by the block at 480.
  uint32_t first_timestamp_in_buffer_ = 0;
};

class AudioEncoderMutableOpus : public AudioEncoderMutableImpl<AudioEncoderOpus> {
 public:
  // Null unless the record is 48000 Hz, 1 or 2 channels, 10/20/40/60 ms.
  static std::unique_ptr<AudioEncoderMutable> Create(const CodecInst& codec);

 private:
  using AudioEncoderMutableImpl::AudioEncoderMutableImpl;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_OPUS_AUDIO_ENCODER_OPUS_H_
