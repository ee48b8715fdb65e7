/*
 * Decodes Opus packets with libopus at a fixed 48 kHz, into one or two interleaved channels. Init
 * must succeed before DecodeInternal will accept packets.
 */
#include "modules/audio_coding/codecs/opus/audio_decoder_opus.h"

#include <opus/opus.h>

#include <algorithm>

namespace webrtc {
namespace {
constexpr int kMaxSamplesPerChannel = 5760;  // 120 ms at 48 kHz, Opus's longest packet
}

void AudioDecoderOpus::DecoderDeleter::operator()(OpusDecoder* decoder) const {
  opus_decoder_destroy(decoder);
}

AudioDecoderOpus::AudioDecoderOpus(size_t channels) : channels_(channels) {}

AudioDecoderOpus::~AudioDecoderOpus() = default;

int AudioDecoderOpus::Init() {
  if (channels_ < 1 || channels_ > 2) return -1;
  int error = OPUS_OK;
  decoder_.reset(opus_decoder_create(48000, static_cast<int>(channels_), &error));
  if (!decoder_ || error != OPUS_OK) {
    decoder_.reset();
    return -1;
  }
  return 0;
}

int AudioDecoderOpus::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  // Reads the duration from the packet's own header bytes; libopus reports a malformed packet as a
  // negative value, which becomes -1.
  const int samples =
      opus_packet_get_nb_samples(encoded, static_cast<opus_int32>(encoded_len), 48000);
  return samples > 0 ? samples : -1;
}

int AudioDecoderOpus::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                     size_t max_decoded_bytes, int16_t* decoded,
                                     SpeechType* speech_type) {
  if (!decoder_) return -1;
  *speech_type = kSpeech;
  // opus_decode takes its capacity per channel: 7680 bytes in stereo is 7680 / 4 = 1920 samples,
  // or 40 ms. A packet longer than the capacity fails instead of being cut.
  const int capacity = static_cast<int>(
      std::min<size_t>(max_decoded_bytes / (channels_ * sizeof(int16_t)), kMaxSamplesPerChannel));
  const int samples = opus_decode(decoder_.get(), encoded, static_cast<opus_int32>(encoded_len),
                                  decoded, capacity, 0);
  if (samples < 0) return -1;
  return samples * static_cast<int>(channels_);
}

}  // namespace webrtc
