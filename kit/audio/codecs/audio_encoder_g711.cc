/*
 * Encodes 8 kHz 16-bit samples to G.711 in a mu-law and an A-law variant, which differ in the
 * compression function given to their shared base. A mutable Create turns codec settings into a
 * config, builds the plain encoder from it and gives both to the wrapper, returning null if either
 * step fails. AudioEncoderPcm gathers the packets and calls EncodeCall for a full one.
 */
#include "modules/audio_coding/codecs/g711/audio_encoder_g711.h"

#include "modules/audio_coding/codecs/g711/g711.h"

namespace webrtc {
namespace {

// Leaves the parsed settings in *config because the caller builds the mutable wrapper from them
// once the encoder exists.
template <typename Encoder>
std::unique_ptr<Encoder> EncoderFor(const CodecInst& codec, AudioEncoderPcm::Config* config) {
  if (!AudioEncoderG711::ConfigFromCodecInst(codec, config)) return nullptr;
  return Encoder::Create(*config);
}

}  // namespace

bool AudioEncoderG711::ConfigFromCodecInst(const CodecInst& codec, Config* config) {
  return codec.plfreq == 8000 && AudioEncoderPcm::ConfigFromCodecInst(codec, config);
}

// Counts samples over all channels and keeps their order, so 160 stereo pairs are 320 samples and
// need 320 bytes of output.
size_t AudioEncoderG711::EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) {
  for (size_t i = 0; i < num_samples; ++i) encoded[i] = compress_(audio[i]);
  return num_samples;
}

AudioEncoderPcmU::AudioEncoderPcmU(const Config& config)
    : AudioEncoderG711(config, g711::LinearToUlaw) {}

std::unique_ptr<AudioEncoderPcmU> AudioEncoderPcmU::Create(const Config& config) {
  if (config.sample_rate_hz != 8000) return nullptr;
  return std::unique_ptr<AudioEncoderPcmU>(new AudioEncoderPcmU(config));
}

AudioEncoderPcmA::AudioEncoderPcmA(const Config& config)
    : AudioEncoderG711(config, g711::LinearToAlaw) {}

std::unique_ptr<AudioEncoderPcmA> AudioEncoderPcmA::Create(const Config& config) {
  if (config.sample_rate_hz != 8000) return nullptr;
  return std::unique_ptr<AudioEncoderPcmA>(new AudioEncoderPcmA(config));
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutablePcmU::Create(const CodecInst& codec) {
  AudioEncoderPcm::Config config;
  auto encoder = EncoderFor<AudioEncoderPcmU>(codec, &config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutablePcmU(config, std::move(encoder)));
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutablePcmA::Create(const CodecInst& codec) {
  AudioEncoderPcm::Config config;
  auto encoder = EncoderFor<AudioEncoderPcmA>(codec, &config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutablePcmA(config, std::move(encoder)));
}

}  // namespace webrtc
