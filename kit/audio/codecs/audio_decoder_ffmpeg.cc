/*
 * Decodes mono G.722 and iLBC through a shared FFmpeg wrapper. G.722 opens its codec in Init,
 * while iLBC opens it in DecodeInternal, once the packet length reveals the frame size, and
 * reopens it when that size changes.
 */
#include "modules/audio_coding/codecs/audio_decoder_ffmpeg.h"

#include "codecs/ffmpeg_audio_codec.h"

namespace webrtc {
namespace {
constexpr int kIlbc20MsBytes = 38;
constexpr int kIlbc30MsBytes = 50;
}  // namespace

AudioDecoderG722::AudioDecoderG722() = default;
AudioDecoderG722::~AudioDecoderG722() = default;

int AudioDecoderG722::Init() {
  codec_ = internal::FfmpegAudioDecoder::Open(AV_CODEC_ID_ADPCM_G722, 16000, 1, 0);
  return codec_ ? 0 : -1;
}

int AudioDecoderG722::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  return static_cast<int>(2 * encoded_len);  // two 16 kHz samples per byte
}

int AudioDecoderG722::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                     size_t max_decoded_bytes, int16_t* decoded,
                                     SpeechType* speech_type) {
  // The codec is not opened on demand here, so Init must have succeeded first.
  if (!codec_) return -1;
  *speech_type = kSpeech;
  return codec_->Decode(encoded, encoded_len, decoded, max_decoded_bytes / sizeof(int16_t));
}

AudioDecoderIlbc::AudioDecoderIlbc() = default;
AudioDecoderIlbc::~AudioDecoderIlbc() = default;

int AudioDecoderIlbc::Init() {
  // The frame mode is only known from the first packet; the codec is opened then.
  codec_.reset();
  frame_bytes_ = 0;
  return avcodec_find_decoder(AV_CODEC_ID_ILBC) ? 0 : -1;
}

// A length divisible by both sizes counts as 20 ms frames: 950 bytes is 25 frames of 38, or 4000
// samples, not 19 of 50. DecodeInternal tests in the same order, and the two must agree.
int AudioDecoderIlbc::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  if (encoded_len % kIlbc20MsBytes == 0)
    return static_cast<int>(encoded_len / kIlbc20MsBytes) * 160;
  if (encoded_len % kIlbc30MsBytes == 0)
    return static_cast<int>(encoded_len / kIlbc30MsBytes) * 240;
  return -1;
}

int AudioDecoderIlbc::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                     size_t max_decoded_bytes, int16_t* decoded,
                                     SpeechType* speech_type) {
  int frame_bytes = 0;
  if (encoded_len % kIlbc20MsBytes == 0) {
    frame_bytes = kIlbc20MsBytes;
  } else if (encoded_len % kIlbc30MsBytes == 0) {
    frame_bytes = kIlbc30MsBytes;
  } else {
    return -1;
  }
  if (!codec_ || frame_bytes != frame_bytes_) {
    codec_ = internal::FfmpegAudioDecoder::Open(AV_CODEC_ID_ILBC, 8000, 1, frame_bytes);
    // Zero matches neither frame size, so a failed open leaves no stale mode behind.
    frame_bytes_ = codec_ ? frame_bytes : 0;
    if (!codec_) return -1;
  }
  *speech_type = kSpeech;
  size_t written = 0;
  // A packet may hold several frames, and the wrapper gets one at a time. With 76 bytes, the
  // second frame starts at byte 38 and is written after the first one's 160 samples, with the
  // capacity reduced to match.
  for (size_t offset = 0; offset < encoded_len; offset += frame_bytes) {
    const int got = codec_->Decode(encoded + offset, frame_bytes, decoded + written,
                                   max_decoded_bytes / sizeof(int16_t) - written);
    if (got < 0) return -1;
    written += got;
  }
  return static_cast<int>(written);
}

}  // namespace webrtc
