// AAC decoder on FFmpeg's native AAC decoder, set up from the first packet it
// is given (ADTS, or raw access units with the rate and channel hints).
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_DECODER_AAC_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_DECODER_AAC_H_

#include <memory>
#include <vector>

#include "modules/audio_coding/codecs/audio_decoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace webrtc {

class AudioDecoderACC : public AudioDecoder {
 public:
  explicit AudioDecoderACC(size_t channels);
  ~AudioDecoderACC() override;
  AudioDecoderACC(const AudioDecoderACC&) = delete;
  AudioDecoderACC& operator=(const AudioDecoderACC&) = delete;

  int Init() override { return 0; }
  size_t Channels() const override { return channels; }
  int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                     size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) override;

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* packet) const;
  };
  struct SwrDeleter {
    void operator()(SwrContext* swr) const;
  };

  // Opens the decoder for the stream this packet starts: its ADTS header, or
  // for raw access units the rate and channel hints. False when the stream
  // cannot be decoded.
  bool InitDecoderByEncodedData(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz);
  // InitDecoderByEncodedData, closing the decoder again when it fails.
  bool OpenFromPacket(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz);
  void CloseDecoder();
  // Decodes one packet into frame_; 0 or FFmpeg's error code.
  int DecodeFrame(const uint8_t* encoded, size_t encoded_len);
  // Converts frame_ to interleaved 16 bits at the stream's core rate in this
  // decoder's channel count; the samples written, or -1 when they do not fit.
  int ToDecoderChannels(int16_t* decoded, size_t capacity_samples);

  const size_t channels;
  int stream_rate_ = 0;  // the core rate of the stream; SBR output is brought back to it
  std::unique_ptr<AVCodecContext, ContextDeleter> context_;  // null until the first packet
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
  int swr_in_rate_ = 0;
  int swr_channels_ = 0;
  std::vector<int16_t> converted_;  // the stream's own channels, before mapping
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_DECODER_AAC_H_
