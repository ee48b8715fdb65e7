// AAC decoder on FAAD2, set up from the first packet it is given (ADTS, or
// raw access units with the rate and channel hints).
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_DECODER_AAC_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_DECODER_AAC_H_

#include <vector>

#include "modules/audio_coding/codecs/audio_decoder.h"

struct NeAACDecFrameInfo;

namespace webrtc {

class AudioDecoderACC : public AudioDecoder {
 public:
  explicit AudioDecoderACC(size_t channels) : channels(channels) {}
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
  // Opens FAAD2 and initialises it from the packet; false when it cannot be
  // opened or the packet is refused.
  bool InitDecoderByEncodedData(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz);
  // InitDecoderByEncodedData, closing the handle again when it fails.
  bool OpenFromPacket(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz);
  void CloseDecoder();
  // Decodes one packet into faad_output_; returns FAAD2's output pointer.
  void* DecodeFrame(const uint8_t* encoded, size_t encoded_len, NeAACDecFrameInfo* info);
  // Copies faad_output_ to `decoded` in this decoder's channel count; the
  // samples written, or -1 when they do not fit.
  int ToDecoderChannels(const NeAACDecFrameInfo& info, int16_t* decoded,
                        size_t capacity_samples) const;

  const size_t channels;
  void* faad_handle_ = nullptr;  // NeAACDecHandle; null until the first packet
  std::vector<int16_t> faad_output_;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AAC_AUDIO_DECODER_AAC_H_
