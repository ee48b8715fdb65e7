/*
 * Encodes 16 kHz mono audio to G.722 through an FFmpeg encoder, while AudioEncoderPcm gathers the
 * 10 ms blocks into packets. Create opens the codec and checks that its frame length divides a
 * packet. EncodeCall relies on that to cut the packet into codec frames, sending each one and
 * draining its output before the next.
 */
#include "modules/audio_coding/codecs/g722/audio_encoder_g722.h"

#include "codecs/ffmpeg_audio_codec.h"

namespace webrtc {

AudioEncoderG722::AudioEncoderG722(const Config& config,
                                   std::unique_ptr<internal::FfmpegAudioEncoder> codec)
    : AudioEncoderPcm(config), codec_(std::move(codec)) {}

AudioEncoderG722::~AudioEncoderG722() = default;

std::unique_ptr<AudioEncoderG722> AudioEncoderG722::Create(const Config& config) {
  if (config.sample_rate_hz != 16000 || config.num_channels != 1) return nullptr;
  internal::FfmpegAudioEncoder::Settings settings;
  settings.id = AV_CODEC_ID_ADPCM_G722;
  settings.sample_rate = 16000;
  settings.channels = 1;
  settings.bit_rate = 64000;
  auto codec = internal::FfmpegAudioEncoder::Open(settings);
  if (!codec) return nullptr;
  const int frame_size = codec->frame_size();
  // One 10 ms block at 16 kHz is 160 samples, so two blocks make 320: a codec frame of 160 or 320
  // divides that, one of 240 does not.
  const int packet_samples = config.frames_per_packet * 160;
  // The codec takes whole packets at a time; refuse a codec frame that would not line up.
  if (frame_size != 0 && packet_samples % frame_size != 0) return nullptr;
  return std::unique_ptr<AudioEncoderG722>(new AudioEncoderG722(config, std::move(codec)));
}

size_t AudioEncoderG722::EncodeCall(const int16_t* audio, size_t num_samples, uint8_t* encoded) {
  const int frame_size = codec_->frame_size();
  // A frame size of 0 means any length will do, so the whole packet goes out in one step.
  const size_t step = frame_size > 0 ? static_cast<size_t>(frame_size) : num_samples;
  const size_t capacity = EncodedBytes(num_samples);
  size_t written = 0;
  for (size_t offset = 0; offset < num_samples; offset += step) {
    if (!codec_->Send(audio + offset, static_cast<int>(step))) return 0;
    int got;
    while ((got = codec_->Receive(encoded + written, capacity - written)) > 0) written += got;
    // An error part-way gives up the bytes gathered so far by reporting 0.
    if (got < 0) return 0;
  }
  return written;
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutableG722::Create(const CodecInst& codec) {
  AudioEncoderPcm::Config config;
  if (codec.plfreq != 16000 || !AudioEncoderPcm::ConfigFromCodecInst(codec, &config)) {
    return nullptr;
  }
  auto encoder = AudioEncoderG722::Create(config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutableG722(config, std::move(encoder)));
}

}  // namespace webrtc
