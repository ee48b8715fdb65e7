// The receiving side of a subscriber's connection: counts what arrives,
// asks for lost packets again (NACK, up to three times, then counts them
// lost), rebuilds H.264 access units through a jitter buffer (whole frames
// in sequence order, from a key frame on), asks for a key frame (PLI) when
// the buffer had to drop a frame, and sends receiver reports. It keeps
// state for a few RTP streams only (SSRCs are the peer's to choose): the
// packets of others are dropped and counted.
#ifndef SDK_JANUS_MEDIA_RECEIVER_H_
#define SDK_JANUS_MEDIA_RECEIVER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/media_counters.h"
#include "base/stream_quality.h"
#include "janus/webrtc/frame_tracker.h"
#include "janus/webrtc/peer_connection.h"
#include "janus/webrtc/sent_frame_log.h"
#include "rtp/h264_jitter_buffer.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {

struct ReceiverConfig {
  uint32_t ownSsrc = 0;  // of our audio reports; video ones use ownSsrc + 1 (as our SDP says)
  int audioPayloadType = 111;
  int videoPayloadType = 96;
  // The server's SSRCs as its offer names them: packets of the medium on
  // any other SSRC are dropped. 0: not named, the first few SSRCs are taken.
  uint32_t audioSsrc = 0;
  uint32_t videoSsrc = 0;
  bool assembleVideo = true;       // false: count only
  std::function<int64_t()> nowUs;  // the clock in µs; null: the steady clock
};

class MediaReceiver {
 public:
  // An access unit: Annex-B bytes, the RTP timestamp in ms, key frame.
  // The most SSRCs tracked at once (audio and video together).
  static constexpr size_t kMaxStreams = 4;

  using FrameHandler =
      std::function<void(const std::vector<uint8_t>& frame, uint32_t timestampMs, bool keyFrame)>;
  // latencyUs: the one-way time to charge each received packet.
  MediaReceiver(std::shared_ptr<PeerConnection> peer, ReceiverConfig config, MediaCounters* audio,
                MediaCounters* video, FrameHandler onFrame, std::function<int64_t()> latencyUs);

  // What the subscriber sees of the video goes to quality; the publisher's
  // sent frames (may be null) give each frame's latency. Before any packet.
  void measureVideo(std::shared_ptr<StreamQuality> quality,
                    std::shared_ptr<const SentFrameLog> sentFrames);

  // ICE thread.
  void onRtp(uint8_t* packet, int size);
  void onRtcp(const uint8_t* data, int size);
  // Every 100 ms: NACKs again for what is still missing, gives up on what
  // waited too long; a receiver report every tenth call.
  void tick();

  int64_t framesReceived() const { return frames_.load(); }
  int64_t lastReceiveUs() const { return lastReceiveUs_.load(); }
  // Key frame requests sent for the video.
  int64_t plisSent() const { return plisSent_.load(); }
  // The SSRCs tracked (ICE thread).
  size_t streamCount() const { return streams_.size(); }

 private:
  struct Missing {
    int64_t firstUs = 0;
    int requests = 0;
  };
  struct Stream {
    uint32_t ssrc = 0;
    bool video = false;
    bool started = false;
    int64_t baseSequence = 0;
    int64_t highest = 0;  // extended
    int64_t received = 0;
    int64_t lastReportExpected = 0;
    int64_t lastReportReceived = 0;
    uint32_t lastSr = 0;
    int64_t lastSrAtUs = 0;
    std::map<int64_t, Missing> missing;
  };
  // Null when the packet's SSRC is not to be tracked: not the one the
  // offer named, or one more than kMaxStreams.
  Stream* streamFor(uint32_t ssrc, bool video);
  void dropUnknownStream(uint32_t ssrc, bool video);
  int64_t extend(const Stream& stream, uint16_t sequence) const;
  // Returns how many packets before this one are newly missing; *inOrder:
  // the packet is the newest so far (not late, not a retransmission).
  int64_t track(Stream& stream, int64_t sequence, int64_t nowUs, bool* inOrder);
  void measureVideoPacket(const RtpHeader& header, const uint8_t* payload, size_t payloadSize,
                          int64_t sequence, int64_t nowUs, bool inOrder, int64_t missed);
  void videoPacketLost(int64_t sequence);
  void reportFrames();
  void sendNack(const Stream& stream, const std::vector<int64_t>& sequences);
  // After the jitter buffer dropped a frame (or the stream started again)
  // the pictures that follow refer to one the decoder lacks: asks the sender
  // for a key frame, again every kPliIntervalUs until it comes.
  void requestKeyFrameIfBroken(int64_t nowUs);
  // The server tells our media apart by the sender SSRC of our RTCP.
  uint32_t ownSsrc(bool video) const { return config_.ownSsrc + (video ? 1 : 0); }
  int64_t nowUs() const { return config_.nowUs ? config_.nowUs() : steadyNowUs(); }
  int64_t latencyAt(int64_t nowUs);

  const std::shared_ptr<PeerConnection> peer_;
  const ReceiverConfig config_;
  MediaCounters* const audio_;
  MediaCounters* const video_;
  const FrameHandler onFrame_;
  const std::function<int64_t()> latencyUs_;
  static constexpr int64_t kLatencyRefreshUs = 100'000;
  int64_t latencyReadUs_ = -1;  // ICE thread, like latencyCachedUs_
  int64_t latencyCachedUs_ = 0;
  std::map<uint32_t, Stream> streams_;  // ICE thread only, like the rest below
  H264JitterBuffer videoFrames_;
  std::shared_ptr<StreamQuality> quality_;  // null: not measured
  std::shared_ptr<const SentFrameLog> sentFrames_;
  FrameTracker frameTracker_;
  std::vector<FrameTracker::Frame> completed_;  // reused
  uint32_t videoSsrc_ = 0;                      // of the stream the jitter buffer assembles
  int64_t lastPliUs_ = 0;
  bool pliSent_ = false;  // since the last key frame
  int ticks_ = 0;
  std::atomic<int64_t> frames_{0};
  std::atomic<int64_t> plisSent_{0};
  std::atomic<int64_t> lastReceiveUs_{0};
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_MEDIA_RECEIVER_H_
