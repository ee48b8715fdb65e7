/*
 * Provides the packet building shared by the sample-by-sample and FFmpeg-backed PCM-style
 * encoders. EncodeInternal takes one 10 ms block per call and collects blocks until
 * SamplesPerPacket is reached, then hands the packet to the subclass's EncodeCall. EncodedBytes
 * supplies the size used for the limits and the bit rate.
 */
#include "modules/audio_coding/codecs/audio_encoder_pcm.h"

#include <algorithm>

namespace webrtc {

bool AudioEncoderPcm::ConfigFromCodecInst(const CodecInst& codec, Config* config) {
  if (codec.plfreq <= 0 || codec.plfreq % 100 != 0 || codec.pacsize <= 0) return false;
  const int samples_per_10ms = codec.plfreq / 100;
  if (codec.pacsize % samples_per_10ms != 0) return false;
  const int frames = codec.pacsize / samples_per_10ms;
  // Sizes are per channel: at 16000 Hz a block is 160 samples, so a pacsize of 320 gives 2 blocks.
  // The config is written only after this last check.
  if (frames < 1 || frames > 6 || codec.channels < 1 || codec.channels > 2) return false;
  config->sample_rate_hz = codec.plfreq;
  config->num_channels = codec.channels;
  config->frames_per_packet = frames;
  config->payload_type = codec.pltype;
  return true;
}

AudioEncoderPcm::AudioEncoderPcm(const Config& config) : config_(config) {
  speech_buffer_.reserve(SamplesPerPacket());
}

size_t AudioEncoderPcm::SamplesPerPacket() const {
  return static_cast<size_t>(config_.sample_rate_hz / 100) * config_.num_channels *
         config_.frames_per_packet;
}

size_t AudioEncoderPcm::MaxEncodedBytes() const { return EncodedBytes(SamplesPerPacket()); }

int AudioEncoderPcm::GetTargetBitrate() const {
  // Sizes one second of audio: at two bytes per sample, 16 kHz mono gives 32000 bytes, or 256000
  // bit/s.
  const size_t bytes_per_second =
      EncodedBytes(static_cast<size_t>(config_.sample_rate_hz) * config_.num_channels);
  return static_cast<int>(8 * bytes_per_second);
}

AudioEncoder::EncodedInfo AudioEncoderPcm::EncodeInternal(uint32_t rtp_timestamp,
                                                          const int16_t* audio,
                                                          size_t max_encoded_bytes,
                                                          uint8_t* encoded) {
  // A packet carries the timestamp of its first block, so later blocks must not replace it.
  if (speech_buffer_.empty()) first_timestamp_in_buffer_ = rtp_timestamp;
  const size_t block = static_cast<size_t>(config_.sample_rate_hz / 100) * config_.num_channels;
  speech_buffer_.insert(speech_buffer_.end(), audio, audio + block);
  EncodedInfo info;
  if (speech_buffer_.size() < SamplesPerPacket()) return info;
  info.encoded_timestamp = first_timestamp_in_buffer_;
  info.payload_type = config_.payload_type;
  if (EncodedBytes(speech_buffer_.size()) <= max_encoded_bytes) {
    info.encoded_bytes = EncodeCall(speech_buffer_.data(), speech_buffer_.size(), encoded);
  }
  speech_buffer_.clear();
  return info;
}

}  // namespace webrtc
