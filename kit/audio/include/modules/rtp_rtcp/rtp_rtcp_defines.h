// Types shared by the kit's RTP senders.
#ifndef KIT_MODULES_RTP_RTCP_RTP_RTCP_DEFINES_H_
#define KIT_MODULES_RTP_RTCP_RTP_RTCP_DEFINES_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

// Kinds of audio frame (the values of the kit's frame-type numbering; video
// frame kinds are webrtc::VideoFrameType).
enum FrameType {
  kAudioFrameSpeech = 1,
  kAudioFrameCN = 2,
};

enum StorageType { kDontRetransmit, kAllowRetransmission };

class RTPFragmentationHeader;

// Where a sender's finished packets go.
class Transport {
 public:
  virtual ~Transport() = default;
  // Returns true when the packet was sent.
  virtual bool SendRtp(const uint8_t* packet, size_t length) = 0;
};

}  // namespace webrtc

#endif  // KIT_MODULES_RTP_RTCP_RTP_RTCP_DEFINES_H_
