// The kit's audio encoder interface: 10 ms of interleaved 16-bit PCM per call,
// zero or one encoded packet out.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

class AudioEncoder {
 public:
  struct EncodedInfo {
    size_t encoded_bytes = 0;
    uint32_t encoded_timestamp = 0;  // RTP timestamp of the packet's first sample
    int payload_type = 0;
    bool speech = true;
  };

  virtual ~AudioEncoder() = default;

  // Takes exactly SampleRateHz() / 100 samples per channel. Writes at most
  // max_encoded_bytes into encoded; a packet that would not fit is dropped
  // (encoded_bytes 0). Wrong input sizes produce nothing.
  EncodedInfo Encode(uint32_t rtp_timestamp, const int16_t* audio, size_t num_samples_per_channel,
                     size_t max_encoded_bytes, uint8_t* encoded);

  virtual int SampleRateHz() const = 0;
  virtual int NumChannels() const = 0;
  virtual size_t MaxEncodedBytes() const = 0;
  virtual int RtpTimestampRateHz() const { return SampleRateHz(); }
  virtual int Num10MsFramesInNextPacket() const = 0;
  virtual int Max10MsFramesInAPacket() const = 0;
  virtual int GetTargetBitrate() const = 0;
  virtual void SetTargetBitrate(int bits_per_second) {}
  virtual void SetProjectedPacketLossRate(double fraction) {}

 protected:
  // Called by Encode with validated input: one 10 ms block.
  virtual EncodedInfo EncodeInternal(uint32_t rtp_timestamp, const int16_t* audio,
                                     size_t max_encoded_bytes, uint8_t* encoded) = 0;
};

// An encoder whose settings can be rebuilt while it is in use; every call is
// serialised by an internal lock.
class AudioEncoderMutable : public AudioEncoder {
 public:
  // Drops buffered audio and restarts the codec with its settings.
  virtual void Reset() = 0;
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_H_
