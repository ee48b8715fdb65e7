/*
 * Encodes 16-bit samples as uncompressed big-endian bytes, two per sample, with packets gathered
 * by AudioEncoderPcm.
 */
#include "modules/audio_coding/codecs/pcm16b/audio_encoder_pcm16b.h"

namespace webrtc {

std::unique_ptr<AudioEncoderPcm16B> AudioEncoderPcm16B::Create(const Config& config) {
  // A rate divisible by 100 makes each 10 ms block a whole number of samples.
  if (config.sample_rate_hz <= 0 || config.sample_rate_hz % 100 != 0) return nullptr;
  return std::unique_ptr<AudioEncoderPcm16B>(new AudioEncoderPcm16B(config));
}

size_t AudioEncoderPcm16B::EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) {
  for (size_t i = 0; i < num_samples; ++i) {
    // Going through unsigned makes the shift independent of the sign: -2 becomes 0xFFFE and is
    // written as FF, FE.
    const uint16_t v = static_cast<uint16_t>(audio[i]);
    encoded[2 * i] = static_cast<uint8_t>(v >> 8);  // network byte order
    encoded[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
  }
  return 2 * num_samples;
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutablePcm16B::Create(const CodecInst& codec) {
  AudioEncoderPcm::Config config;
  if (!AudioEncoderPcm::ConfigFromCodecInst(codec, &config)) return nullptr;
  auto encoder = AudioEncoderPcm16B::Create(config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutablePcm16B(config, std::move(encoder)));
}

}  // namespace webrtc
