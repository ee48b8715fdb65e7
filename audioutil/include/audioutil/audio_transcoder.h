// Audio transcoding between codecs, the stand-alone 10 ms resampler, and the
// gain processor for encoded audio.
#ifndef CLIPDECK_AUDIOUTIL_AUDIO_TRANSCODER_H_
#define CLIPDECK_AUDIOUTIL_AUDIO_TRANSCODER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "audioutil/audio_codec.h"
#include "clipdeck/export.h"

namespace zarvo {

// One encoded packet (valid during the call) and its RTP timestamp.
using Cb_OnEncodeAudioData =
    std::function<void(const uint8_t* data, uint16_t len, uint32_t timestamp)>;
// PCM to change in place; len in bytes.
using Cb_OnGainFunc = std::function<void(int16_t* pcm, uint16_t len)>;

// Decodes packets of one codec and re-encodes them in another, converting
// rate and channel count on the way. Used from one thread at a time.
class CLIPDECK_EXPORT AudioTranscoder {
 public:
  virtual ~AudioTranscoder() = default;
  // Sets (or, with an empty function, clears) where encoded packets go.
  virtual Result SetListener(Cb_OnEncodeAudioData cb) = 0;
  // One input packet; the listener runs zero or more times inside the call.
  // timestamp_in is not used: output timestamps come from the encoder.
  virtual Result Transcodec(uint32_t timestamp_in, const uint8_t* encoded_in,
                            uint16_t encoded_in_bytes) = 0;
  // Dumps the resampler's input and output to raw files.
  virtual void setRecorder(bool enable) = 0;
  virtual uint16_t max10MsFramesInAPacket() const = 0;
  // True while decoded PCM waits for a full 10 ms block.
  virtual bool hasLeftData() const = 0;

  // Null when either codec is not supported.
  static AudioTranscoder* Create(const AudioCodecInst& codec_in, const AudioCodecInst& codec_out);
};

// Converts 10 ms of interleaved 16-bit audio from one rate to another.
class CLIPDECK_EXPORT AudioResampler {
 public:
  virtual ~AudioResampler() = default;
  // in_audio holds 10 ms at the input rate. Returns the samples per channel
  // written (10 ms at the output rate), or -1.
  virtual int Resample10Msec(const int16_t* in_audio, int16_t* out_audio,
                             int out_capacity_samples) = 0;

  static AudioResampler* Create(int in_freq, int out_freq, int channels);
};

// Changes the loudness of encoded packets: decode, scale, re-encode in the
// same codec (looked up by payload type).
class CLIPDECK_EXPORT AudioGain {
 public:
  virtual ~AudioGain() = default;
  virtual float GetGain() const = 0;
  // Accepts gains strictly between 0.2 and 5.0; 1008 otherwise.
  virtual Result SetGain(float gain) = 0;
  // encoded_out needs room for encoded_in_bytes; encoded_out_bytes becomes
  // the length of the packet written there.
  virtual Result Gain(uint16_t apayload, const uint8_t* encoded_in, uint16_t encoded_in_bytes,
                      uint8_t* encoded_out, uint16_t& encoded_out_bytes) = 0;

  static AudioGain* Create();
  // The codec name of a known payload type, or "".
  static std::string codecName(uint16_t payload);
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_AUDIO_TRANSCODER_H_
