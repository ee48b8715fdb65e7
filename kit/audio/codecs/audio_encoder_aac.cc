#include "modules/audio_coding/codecs/aac/audio_encoder_aac.h"

#include <algorithm>

#include "codecs/ffmpeg_audio_codec.h"
#include "rtc_base/logging.h"

// Lines start with the emitting object's address, like the library's other codec lines.
#define AAC_LOG(sev) RTC_LOG(sev) << static_cast<const void*>(this) << ": "

namespace webrtc {
namespace {

constexpr size_t kAdtsHeaderBytes = 7;
// An AAC raw data block holds at most 6144 bits per channel.
constexpr size_t kMaxAccessUnitBytesPerChannel = 768;
constexpr int kAacObjectTypeLc = 2;

// Index of the rate in the MPEG-4 sampling frequency table, or -1.
int SamplingFrequencyIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate) return i;
  }
  return -1;
}

std::ostream& operator<<(std::ostream& os, const AudioEncoderSoftwareAac::Config& c) {
  return os << c.sample_rate_hz << ", channels = " << c.num_channels
            << ", bitrate = " << c.bitrate_bps << ", raw = " << c.raw;
}

}  // namespace

AudioEncoderSoftwareAac::AudioEncoderSoftwareAac(const Config& config)
    : sample_rate_hz_(config.sample_rate_hz),
      num_channels_(config.num_channels),
      payload_type_(config.payload_type),
      samples_per_10ms_(static_cast<size_t>(config.sample_rate_hz / 100) * config.num_channels),
      bitrate_bps_(config.bitrate_bps),
      raw_(config.raw) {
  if (config.sample_rate_hz % 100 != 0 || config.num_channels < 1 ||
      SamplingFrequencyIndex(config.sample_rate_hz) < 0) {
    AAC_LOG(LS_ERROR) << "aac encoder open failed. config: sample_rate = " << config;
    return;
  }
  internal::FfmpegAudioEncoder::Settings settings;
  settings.id = AV_CODEC_ID_AAC;
  settings.sample_rate = config.sample_rate_hz;
  settings.channels = config.num_channels;
  settings.bit_rate = config.bitrate_bps;
  settings.profile = FF_PROFILE_AAC_LOW;
  // Cheapest coder by measurement (audioutil_benchmarks): at 44.1 and 48 kHz
  // the fast coder takes a fifth of the two-loop search's time; at 16 kHz the
  // two-loop search is the quicker one.
  settings.options = config.sample_rate_hz >= 32000 ? "aac_coder=fast" : "aac_coder=twoloop";
  // Cut-off as the per-channel rate, bounded by the Nyquist frequency.
  settings.cutoff_hz =
      std::min(config.bitrate_bps / config.num_channels, config.sample_rate_hz / 2);
  codec_ = internal::FfmpegAudioEncoder::Open(settings);
  if (!codec_ || codec_->frame_size() <= 0) {
    codec_.reset();
    AAC_LOG(LS_ERROR) << "aac encoder open failed. config: sample_rate = " << config;
    return;
  }
  input_samples_ = static_cast<size_t>(codec_->frame_size()) * num_channels_;
  max_encoded_bytes_ = kMaxAccessUnitBytesPerChannel * num_channels_ + kAdtsHeaderBytes;
  input_buffer_.reserve(input_samples_ + samples_per_10ms_);
  AAC_LOG(LS_INFO) << "aac encoder inited. input_samples_=" << input_samples_
                   << " max_encoded_bytes_=" << max_encoded_bytes_
                   << " config: sample_rate=" << config;
}

AudioEncoderSoftwareAac::~AudioEncoderSoftwareAac() = default;

std::unique_ptr<AudioEncoderSoftwareAac> AudioEncoderSoftwareAac::Create(const Config& config) {
  auto encoder = std::make_unique<AudioEncoderSoftwareAac>(config);
  if (!encoder->IsOpen()) return nullptr;
  return encoder;
}

size_t AudioEncoderSoftwareAac::WriteAdtsHeader(size_t payload_bytes, uint8_t* out) const {
  const size_t frame_length = payload_bytes + kAdtsHeaderBytes;
  const int sf_index = SamplingFrequencyIndex(sample_rate_hz_);
  const int profile = kAacObjectTypeLc - 1;
  const int channel_config = num_channels_;
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = static_cast<uint8_t>((profile << 6) | (sf_index << 2) | ((channel_config >> 2) & 1));
  out[3] = static_cast<uint8_t>(((channel_config & 3) << 6) | ((frame_length >> 11) & 3));
  out[4] = static_cast<uint8_t>((frame_length >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((frame_length & 7) << 5) | 0x1F);  // buffer fullness 0x7FF
  out[6] = 0xFC;  // rest of fullness, one raw data block
  return kAdtsHeaderBytes;
}

AudioEncoder::EncodedInfo AudioEncoderSoftwareAac::EncodeInternal(uint32_t rtp_timestamp,
                                                                  const int16_t* audio,
                                                                  size_t max_encoded_bytes,
                                                                  uint8_t* encoded) {
  EncodedInfo info;
  if (!codec_) return info;
  input_buffer_.insert(input_buffer_.end(), audio, audio + samples_per_10ms_);
  if (input_buffer_.size() < input_samples_) return info;

  const bool sent =
      codec_->Send(input_buffer_.data(), static_cast<int>(input_samples_ / num_channels_));
  input_buffer_.erase(input_buffer_.begin(), input_buffer_.begin() + input_samples_);
  if (!sent) {
    AAC_LOG(LS_WARNING) << "aac encode failed";
    return info;
  }
  // Always take the codec's packet, even into no room (then it is dropped):
  // one left inside would block every later frame.
  const size_t header = raw_ ? 0 : kAdtsHeaderBytes;
  const size_t room = max_encoded_bytes > header ? max_encoded_bytes - header : 0;
  const int status = codec_->Receive(room > 0 ? encoded + header : encoded, room);
  if (status <= 0) return info;  // start-up delay, or a packet that does not fit
  if (!raw_) WriteAdtsHeader(static_cast<size_t>(status), encoded);
  output_timestamp_ += static_cast<uint32_t>(input_samples_ / num_channels_);
  info.encoded_bytes = header + static_cast<size_t>(status);
  info.encoded_timestamp = output_timestamp_;
  info.payload_type = payload_type_;
  info.speech = true;
  return info;
}

std::unique_ptr<AudioEncoderMutable> AudioEncoderMutableAac::Create(const CodecInst& codec,
                                                                    bool raw) {
  AudioEncoderSoftwareAac::Config config;
  config.num_channels = codec.channels;
  config.payload_type = codec.pltype;
  config.bitrate_bps = codec.rate;
  config.sample_rate_hz = codec.plfreq;
  config.raw = raw;
  auto encoder = AudioEncoderSoftwareAac::Create(config);
  if (!encoder) return nullptr;
  return std::unique_ptr<AudioEncoderMutable>(
      new AudioEncoderMutableSoftwareAac(config, std::move(encoder)));
}

}  // namespace webrtc
