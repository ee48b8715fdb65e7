/*
 * Gathers 10 ms blocks of 48 kHz audio until a packet is full, then encodes them with one libopus
 * call. Settings pass through ConfigFromCodecInst into Create, which opens the libopus encoder and
 * applies the bit rate; bit rate and expected loss can be changed later on the live encoder. The
 * sample buffer and the timestamp of its first block carry over between EncodeInternal calls.
 */
#include "modules/audio_coding/codecs/opus/audio_encoder_opus.h"

#include <opus/opus.h>

#include <algorithm>

#include "rtc_base/logging.h"

namespace webrtc {

void AudioEncoderOpus::EncoderDeleter::operator()(OpusEncoder* encoder) const {
  opus_encoder_destroy(encoder);
}

bool AudioEncoderOpus::ConfigFromCodecInst(const CodecInst& codec, Config* config) {
  if (codec.plfreq != 48000 || codec.channels < 1 || codec.channels > 2) return false;
  if (codec.pacsize <= 0 || codec.pacsize % 480 != 0) return false;
  const int frames = codec.pacsize / 480;
  // With 480 samples per channel in 10 ms, this admits packets of 10, 20, 40 and 60 ms. A pacsize
  // of 960 gives 2 and passes; 1440 gives 3 and fails, as 30 ms is not a frame length opus_encode
  // takes.
  if (frames != 1 && frames != 2 && frames != 4 && frames != 6) return false;
  config->frames_per_packet = frames;
  config->num_channels = codec.channels;
  config->payload_type = codec.pltype;
  config->bitrate_bps = codec.rate;
  return true;
}

std::unique_ptr<AudioEncoderOpus> AudioEncoderOpus::Create(const Config& config) {
  if (config.num_channels < 1 || config.num_channels > 2) return nullptr;
  int error = OPUS_OK;
  // Voice tuning for mono, full-band music tuning for stereo.
  const int application = config.num_channels == 1 ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
  std::unique_ptr<OpusEncoder, EncoderDeleter> encoder(
      opus_encoder_create(48000, config.num_channels, application, &error));
  if (!encoder || error != OPUS_OK) {
    RTC_LOG(LS_ERROR) << "opus_encoder_create failed: " << opus_strerror(error);
    return nullptr;
  }
  auto result = std::unique_ptr<AudioEncoderOpus>(new AudioEncoderOpus(config, std::move(encoder)));
  // The constructor only stores the configured rate; this call clamps it and passes it to libopus.
  result->SetTargetBitrate(config.bitrate_bps);
  return result;
}

AudioEncoderOpus::AudioEncoderOpus(const Config& config,
                                   std::unique_ptr<OpusEncoder, EncoderDeleter> encoder)
    : config_(config), encoder_(std::move(encoder)), bitrate_bps_(config.bitrate_bps) {
  speech_buffer_.reserve(static_cast<size_t>(480) * config.num_channels * config.frames_per_packet);
}

AudioEncoderOpus::~AudioEncoderOpus() = default;

size_t AudioEncoderOpus::MaxEncodedBytes() const {
  // Twice what the target rate needs for one packet leaves room for bursts;
  // libopus keeps every packet within the limit it is given.
  const size_t approx = static_cast<size_t>(config_.frames_per_packet) * 10 * bitrate_bps_ / 8000;
  // Two blocks at 32000 bit/s come to 80 bytes, so the limit is 160. One block at 6000 bit/s comes
  // to 7 after rounding down, and the floor of 64 applies.
  return std::max<size_t>(2 * approx, 64);
}

// Out-of-range rates are clamped, not refused: 4000 becomes 6000. The clamped value is kept
// because MaxEncodedBytes derives the packet limit from it.
void AudioEncoderOpus::SetTargetBitrate(int bits_per_second) {
  // libopus accepts 500 bit/s to 512 kbit/s.
  bitrate_bps_ = std::clamp(bits_per_second, 6000, 510000);
  opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(bitrate_bps_));
}

void AudioEncoderOpus::SetProjectedPacketLossRate(double fraction) {
  // Adding 0.5 before the cast rounds to the nearest percent: 0.126 gives 13.
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100 + 0.5);
  opus_encoder_ctl(encoder_.get(), OPUS_SET_PACKET_LOSS_PERC(percent));
}

AudioEncoder::EncodedInfo AudioEncoderOpus::EncodeInternal(uint32_t rtp_timestamp,
                                                           const int16_t* audio,
                                                           size_t max_encoded_bytes,
                                                           uint8_t* encoded) {
  if (speech_buffer_.empty()) first_timestamp_in_buffer_ = rtp_timestamp;
  speech_buffer_.insert(speech_buffer_.end(), audio, audio + 480 * config_.num_channels);
  EncodedInfo info;
  const int samples_per_channel = 480 * config_.frames_per_packet;
  if (speech_buffer_.size() < static_cast<size_t>(samples_per_channel) * config_.num_channels) {
    return info;
  }
  // Bounding the size before the cast also keeps a large size_t from overflowing opus_int32.
  const opus_int32 limit = static_cast<opus_int32>(std::min<size_t>(max_encoded_bytes, 1275 * 3));
  const opus_int32 bytes =
      opus_encode(encoder_.get(), speech_buffer_.data(), samples_per_channel, encoded, limit);
  // Cleared before the error check, so a failed packet is dropped and the next block starts a new
  // one with its own timestamp.
  speech_buffer_.clear();
  if (bytes < 0) {
    RTC_LOG(LS_WARNING) << "opus_encode failed: " << opus_strerror(bytes);
    return info;
  }
  info.encoded_bytes = static_cast<size_t>(bytes);
  info.encoded_timestamp = first_timestamp_in_buffer_;
  info.payload_type = config_.payload_type;
  return info;
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutableOpus::Create(const CodecInst& codec) {
  AudioEncoderOpus::Config config;
  if (!AudioEncoderOpus::ConfigFromCodecInst(codec, &config)) return nullptr;
  auto encoder = AudioEncoderOpus::Create(config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutableOpus(config, std::move(encoder)));
}

}  // namespace webrtc
