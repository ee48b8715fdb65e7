// The library's audio encoder: one of the kit's encoders chosen by codec name,
// fed in 10 ms blocks through a byte ring.
#ifndef CLIPDECK_AUDIOUTIL_SWAUDIOENCODER_H_
#define CLIPDECK_AUDIOUTIL_SWAUDIOENCODER_H_

#include <memory>
#include <string>
#include <vector>

#include "audioutil/audio_codec.h"
#include "byte_ring.h"
#include "modules/audio_coding/codecs/audio_encoder.h"

namespace zarvo {

class SWAudioEncoder : public AudioEncoder {
 public:
  SWAudioEncoder() = default;
  ~SWAudioEncoder() override = default;

  // 0, 1009 for a codec no encoder handles, 1006 for settings it refuses.
  Result createImp(const AudioCodecInst& codec);

  Result Encode(uint32_t timestamp, const int16_t* audio, uint16_t num_samples_per_channel,
                uint16_t& encoded_bytes, uint8_t* encoded, uint32_t& encoded_timestamp) override;
  uint16_t SampleRateHz() const override;
  uint16_t NumChannels() const override;
  uint16_t MaxEncodedBytes() const override;
  uint16_t Num10MsFramesInNextPacket() const override;
  uint16_t Max10MsFramesInAPacket() const override;
  uint32_t GetTargetBitrate() const override;
  void SetTargetBitrate(uint32_t bits_per_second) override;

 private:
  static constexpr size_t kRingBytes = 8192;
  static constexpr uint16_t kMinCapacityPerBlock = 32;

  void initMembers(const AudioCodecInst& codec);
  // Encodes the ring's whole blocks while the room allows; false when it
  // took none.
  bool EncodeFromRing(uint32_t timestamp, uint8_t*& write_pos, uint16_t& capacity,
                      uint16_t& encoded_bytes, uint32_t& encoded_timestamp);
  // Encodes one 10 ms block at `audio` into the write position; advances the
  // write position and totals.
  void encode_one(uint32_t timestamp, const int16_t* audio, uint8_t*& one_encoded,
                  uint16_t& one_encoded_bytes, uint16_t& encoded_bytes,
                  uint32_t& encoded_timestamp);

  std::unique_ptr<webrtc::AudioEncoderMutable> imp_;
  std::unique_ptr<ByteRing> clrbuff_;   // created on first need
  uint16_t pcm4enc_bytes_ = 0;          // bytes of one 10 ms block
  std::vector<int16_t> pcm4enc_buffs_;  // one block, created on first need
  uint32_t ratehz_idivr_ = 1;           // sample rate / RTP timestamp rate
  uint32_t last_rtp_timestamp_ = 0;
  std::string name_;
  bool imp_big_endian_ = false;  // L16: the kit writes network order
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_SWAUDIOENCODER_H_
