// Audio encoders and decoders of libclipdeck, chosen by an AudioCodecInst:
// Opus, G.711 µ-law ("pcmu") and A-law ("pcma"), G.722, L16, AAC (raw or
// ADTS) and the iLBC decoder.
#ifndef CLIPDECK_AUDIOUTIL_AUDIO_CODEC_H_
#define CLIPDECK_AUDIOUTIL_AUDIO_CODEC_H_

#include <cstdint>
#include <string>

#include "clipdeck/export.h"
#include "codec_types/codec_types.h"

// The result code of the library's codec services: 0 for success (the same
// declaration as the video codec services').
typedef int32_t Result;

namespace zarvo {

using lumo::AudioCodecInst;

// The codec name that selects raw AAC (no ADTS headers).
CLIPDECK_EXPORT extern const char* const aac_raw;

// Writes "aac_raw" into codec.plname.
CLIPDECK_EXPORT void setAACRaw(AudioCodecInst& codec);
// True when plname begins with "aac_ra" (any case).
CLIPDECK_EXPORT bool isaAACRaw(const AudioCodecInst& codec);
// "ac:<plname> <plfreq> <pacsize> <channels>".
CLIPDECK_EXPORT std::string toString(const AudioCodecInst& codec);

// Consumes 10 ms blocks of interleaved 16-bit PCM; returns whole packets.
class CLIPDECK_EXPORT AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;
  // On entry encoded_bytes is the capacity of `encoded`; on return the bytes
  // written (0 while a packet is incomplete). Input of up to 10 ms must be
  // exactly 10 ms; longer input is taken in 10 ms blocks and what is left
  // stays for the next call.
  virtual Result Encode(uint32_t timestamp, const int16_t* audio, uint16_t num_samples_per_channel,
                        uint16_t& encoded_bytes, uint8_t* encoded, uint32_t& encoded_timestamp) = 0;
  virtual uint16_t SampleRateHz() const = 0;
  virtual uint16_t NumChannels() const = 0;
  virtual uint16_t MaxEncodedBytes() const = 0;
  virtual uint16_t Num10MsFramesInNextPacket() const = 0;
  virtual uint16_t Max10MsFramesInAPacket() const = 0;
  virtual uint32_t GetTargetBitrate() const = 0;
  virtual void SetTargetBitrate(uint32_t bits_per_second) = 0;

  // A new encoder owned by the caller, or null when the codec is not
  // supported or refuses the record's settings.
  static AudioEncoder* Create(const AudioCodecInst& codec);
};

// Decodes one encoded packet at a time into interleaved 16-bit PCM.
class CLIPDECK_EXPORT AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // On entry decoded_bytes is the capacity of `decoded` in bytes; on return
  // the bytes written (0 when the packet could not be decoded). Returns 0.
  virtual Result Decode(const uint8_t* encoded, uint16_t encoded_len, uint16_t sample_rate_hz,
                        uint16_t& decoded_bytes, int16_t* decoded) = 0;
  virtual uint16_t NumChannels() const = 0;
  virtual uint16_t SampleRateHz4Init() const = 0;

  // A new decoder owned by the caller, or null when the codec is not
  // supported.
  static AudioDecoder* Create(const AudioCodecInst& codec);
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_AUDIO_CODEC_H_
