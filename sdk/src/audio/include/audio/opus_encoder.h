// RAII wrapper of a libopus encoder for 20 ms VoIP packets.
#ifndef SDK_AUDIO_OPUS_ENCODER_H_
#define SDK_AUDIO_OPUS_ENCODER_H_

#include <cstdint>
#include <memory>
#include <vector>

struct OpusEncoder;

namespace lumo {

class OpusPacketEncoder {
 public:
  // Null for a rate or channel count libopus does not take.
  static std::unique_ptr<OpusPacketEncoder> create(int sampleRate, int channels);
  ~OpusPacketEncoder();

  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  size_t samplesPerPacket() const { return static_cast<size_t>(sampleRate_ / 50); }

  // Encodes exactly samplesPerPacket() interleaved samples per channel.
  // Empty on failure.
  std::vector<uint8_t> encode(const int16_t* pcm);

 private:
  OpusPacketEncoder(OpusEncoder* encoder, int sampleRate, int channels);
  OpusEncoder* encoder_;
  const int sampleRate_;
  const int channels_;
};

}  // namespace lumo

#endif  // SDK_AUDIO_OPUS_ENCODER_H_
