#include "modules/audio_coding/codecs/g711/audio_encoder_g711.h"

#include "modules/audio_coding/codecs/g711/g711.h"

namespace webrtc {

bool AudioEncoderPcmU::ConfigFromCodecInst(const CodecInst& codec, Config* config) {
  return codec.plfreq == 8000 && AudioEncoderPcm::ConfigFromCodecInst(codec, config);
}

std::unique_ptr<AudioEncoderPcmU> AudioEncoderPcmU::Create(const Config& config) {
  if (config.sample_rate_hz != 8000) return nullptr;
  return std::unique_ptr<AudioEncoderPcmU>(new AudioEncoderPcmU(config));
}

size_t AudioEncoderPcmU::EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) {
  for (size_t i = 0; i < num_samples; ++i) encoded[i] = g711::LinearToUlaw(audio[i]);
  return num_samples;
}

bool AudioEncoderPcmA::ConfigFromCodecInst(const CodecInst& codec, Config* config) {
  return codec.plfreq == 8000 && AudioEncoderPcm::ConfigFromCodecInst(codec, config);
}

std::unique_ptr<AudioEncoderPcmA> AudioEncoderPcmA::Create(const Config& config) {
  if (config.sample_rate_hz != 8000) return nullptr;
  return std::unique_ptr<AudioEncoderPcmA>(new AudioEncoderPcmA(config));
}

size_t AudioEncoderPcmA::EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) {
  for (size_t i = 0; i < num_samples; ++i) encoded[i] = g711::LinearToAlaw(audio[i]);
  return num_samples;
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutablePcmU::Create(const CodecInst& codec) {
  AudioEncoderPcm::Config config;
  if (!AudioEncoderPcmU::ConfigFromCodecInst(codec, &config)) return nullptr;
  auto encoder = AudioEncoderPcmU::Create(config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutablePcmU(config, std::move(encoder)));
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutablePcmA::Create(const CodecInst& codec) {
  AudioEncoderPcm::Config config;
  if (!AudioEncoderPcmA::ConfigFromCodecInst(codec, &config)) return nullptr;
  auto encoder = AudioEncoderPcmA::Create(config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutablePcmA(config, std::move(encoder)));
}

}  // namespace webrtc
