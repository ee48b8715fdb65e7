// The sending side of a publisher's connection: H.264 and Opus as RTP
// with a retransmission history answering NACKs, sender reports, PLIs
// answered with the next key frame, and the round-trip time from the
// receiver reports that come back.
#ifndef SDK_JANUS_MEDIA_SENDER_H_
#define SDK_JANUS_MEDIA_SENDER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/media_counters.h"
#include "janus/webrtc/packet_batch.h"
#include "janus/webrtc/peer_connection.h"
#include "janus/webrtc/rtp_history.h"
#include "janus/webrtc/sent_frame_log.h"
#include "rtc_base/mutex.h"
#include "rtp/h264_packetizer.h"

namespace lumo {
namespace janus {

struct SenderConfig {
  uint32_t audioSsrc = 0;
  uint32_t videoSsrc = 0;
  uint8_t audioPayloadType = 111;
  uint8_t videoPayloadType = 96;
};

class MediaSender {
 public:
  // The counters belong to the publishing member, which outlives the sender.
  MediaSender(std::shared_ptr<PeerConnection> peer, SenderConfig config, MediaCounters* audio,
              MediaCounters* video);

  // One access unit (Annex-B); from the capturer's thread. The stream
  // begins at a key frame (pictures before it refer to ones never sent).
  // A PLI is only counted: replayed encoded pictures cannot make a key
  // frame on demand, and leaving pictures out would break those of every
  // receiver already watching; a new receiver starts at the next key frame.
  // 0, or a LumoError.
  int sendVideo(uint32_t timestampMs, const uint8_t* accessUnit, size_t size);
  void sendAudio(const uint8_t* opus, size_t size, uint32_t rtpTimestamp);

  // Every video frame sent from now on is recorded in log (for the latency
  // its subscribers measure). Before the first frame.
  void recordSentFrames(std::shared_ptr<SentFrameLog> log) { sentFrames_ = std::move(log); }

  // ICE thread.
  void onRtcp(const uint8_t* data, int size);
  void sendReports();

  int rttMs() const { return rttMs_.load(); }
  int pliCount() const { return plis_.load(); }
  int64_t retransmitted() const { return retransmitted_.load(); }

 private:
  static constexpr size_t kHistorySlots = 1024;  // packets per stream, a power of two
  struct Stream {
    explicit Stream(size_t historyBytes) : history(kHistorySlots, historyBytes) {}
    // Set once, by the constructor.
    uint32_t ssrc = 0;
    uint8_t payloadType = 0;
    MediaCounters* counters = nullptr;
    uint32_t timestampOffset = 0;
    // The packets in work: one sending thread at a time (the capturer's).
    rtc::Mutex sendingMutex;
    PacketBatch batch GUARDED_BY(sendingMutex);
    rtc::Mutex mutex;  // guards the rest (the ICE thread reads it)
    uint16_t sequence GUARDED_BY(mutex) = 0;
    uint32_t lastTimestamp GUARDED_BY(mutex) = 0;
    uint64_t lastNtp GUARDED_BY(mutex) = 0;  // when lastTimestamp was sent
    uint32_t packets GUARDED_BY(mutex) = 0;
    uint32_t octets GUARDED_BY(mutex) = 0;
    RtpHistory history GUARDED_BY(mutex);  // plain packets by sequence
  };

  // Gives the batch's payloads (after their header room) RTP headers, the
  // last with the marker when asked, keeps them in the history and sends
  // them together.
  void sendBatch(Stream& stream, bool markLast, uint32_t timestamp) REQUIRES(stream.sendingMutex);
  void retransmit(Stream& stream, const std::vector<uint16_t>& sequences);

  const std::shared_ptr<PeerConnection> peer_;
  Stream audio_;
  Stream video_;
  // Small units share a STAP-A; a key picture without its parameter sets
  // gets the last ones sent put before it.
  H264Payloader payloader_ GUARDED_BY(video_.sendingMutex){
      H264Payloader::Options{kMaxRtpPayload, /*aggregate=*/true, /*repeatParameterSets=*/true}};
  PacketBatch resent_;  // the ICE thread's retransmissions
  bool waitForKey_ GUARDED_BY(video_.sendingMutex) = true;
  std::shared_ptr<SentFrameLog> sentFrames_;
  std::atomic<int> rttMs_{0};
  std::atomic<int> plis_{0};
  std::atomic<int64_t> retransmitted_{0};
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_MEDIA_SENDER_H_
