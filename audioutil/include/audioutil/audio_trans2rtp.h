// Transcodes audio packets and emits the result as RTP packets (RFC 3550)
// through a caller's function.
#ifndef CLIPDECK_AUDIOUTIL_AUDIO_TRANS2RTP_H_
#define CLIPDECK_AUDIOUTIL_AUDIO_TRANS2RTP_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "audioutil/audio_codec.h"
#include "clipdeck/export.h"

namespace zarvo {

enum OUT_GOING_DATA_TYPE {
  OUT_GOING_DATA_TYPE_VIDEO = 0,
  OUT_GOING_DATA_TYPE_AUDIO = 1,
};

// One whole RTP packet (header and payload), valid only during the call.
using OutGoingDataCallBackFUNC =
    std::function<void(uint32_t agent_id, char* data, int len, OUT_GOING_DATA_TYPE type)>;

class AudioTranscoder;
class AudioRtpSender;

// Single-threaded: the callback runs inside Transcodec and may call
// SetRtpDataCb to hand the output to another callback.
class CLIPDECK_EXPORT AudioTrans2Rtp {
 public:
  // Both codecs must be supported; otherwise Transcodec emits nothing.
  AudioTrans2Rtp(AudioCodecInst codec_in, AudioCodecInst codec_out);
  ~AudioTrans2Rtp();
  AudioTrans2Rtp(const AudioTrans2Rtp&) = delete;
  AudioTrans2Rtp& operator=(const AudioTrans2Rtp&) = delete;

  // Applied when SetRtpDataCb creates the sender; 0 keeps the sender's own
  // random SSRC.
  void SetSsrc(uint32_t ssrc);
  void SetPayloadType(int payload);
  // Creates the RTP sender for the output codec cInst, sending through cb
  // (which must not be empty).
  void SetRtpDataCb(OutGoingDataCallBackFUNC cb, AudioCodecInst cInst);
  // One input packet; RTP packets come out through the callback. Returns 0.
  Result Transcodec(uint32_t timestamp_in, const uint8_t* encoded_in, uint16_t encoded_in_bytes);

 private:
  std::unique_ptr<AudioTranscoder> transcoder_;
  std::unique_ptr<AudioRtpSender> rtpsender_;
  uint32_t ssrc_ = 0;
  int payload_type_ = 10000;                        // 10000: not set
  bool sending_ = false;                            // inside the sender's callback
  std::unique_ptr<AudioRtpSender> retired_sender_;  // replaced while sending
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_AUDIO_TRANS2RTP_H_
