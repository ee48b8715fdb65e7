// Statistics records of one user (IRoom::getRoomStats, getAudioStats,
// getVideoStats). Byte and packet counts are the real RTP packet bytes
// (header included) the user sent into and received from the service.
#ifndef ZARVO_LUMO_STATS_H_
#define ZARVO_LUMO_STATS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "zarvo/lumo/latency_histogram.h"

namespace zarvo {
namespace lumo {

struct NetworkStats {
  int32_t bps_received = 0;  // bit rate over the last 2 seconds
  int32_t bps_sent = 0;
  int32_t lostpercent = 0;  // packets lost for good / packets expected, in percent
  int64_t bytes_received = 0;
  int64_t bytes_sent = 0;
  int64_t packets_received = 0;
  int64_t packets_sent = 0;
  int64_t packets_lost = 0;  // not recovered by retransmission

  void Clear() { *this = NetworkStats(); }
};

// What a subscriber saw of received video: of one subscribed camera
// (MediaStats::received_streams), or summed over them (MediaStats::received).
struct ReceivedVideoStats {
  int64_t frames_received = 0;  // complete frames
  int64_t key_frames_received = 0;
  double frames_per_second = 0;  // complete frames over the last 2 seconds
  // A freeze is an inter-frame gap of at least max(3 x the mean of the last
  // 30 gaps, that mean + 150 ms); freeze_ms is their total length.
  // watched_ms is the time from the first frame to the last, so
  // freeze_ms / watched_ms is the share of the time the picture stood still.
  int32_t freezes = 0;
  int64_t freeze_ms = 0;
  int64_t watched_ms = 0;
  double jitter_ms = 0;  // interarrival jitter (RFC 3550); of a sum: the streams' mean
  // Packets that did not arrive the first time (before any retransmission),
  // and their share of the packets expected, in percent. packets_lost of the
  // record they sit in counts those never recovered.
  int64_t packets_missed = 0;
  double missed_percent = 0;
  // Sequence numbers asked for again (NACK), repeated requests included.
  int64_t packets_nacked = 0;
  double lost_percent = 0;  // packets_lost as a percentage, unrounded
  // Subscribe request to the first complete frame, ms; -1 before it. Of a
  // sum: the slowest stream's.
  int32_t first_frame_ms = -1;
  // Publisher's send to this user's complete reception, of every frame.
  LatencyHistogram frame_latency;
  double latencyPercentileMs(double p) const { return frame_latency.percentileMs(p); }
  double freezeRatio() const {
    return watched_ms > 0 ? static_cast<double>(freeze_ms) / static_cast<double>(watched_ms) : 0;
  }
};

// One camera this user subscribes to.
struct ReceivedStreamStats : ReceivedVideoStats {
  std::string device_id;
  int64_t packets_received = 0;  // retransmissions included
  int64_t packets_expected = 0;  // arrived in order the first time, or missed
  int64_t packets_lost = 0;      // not recovered by retransmission
};

// Audio or video of one user.
struct MediaStats : NetworkStats {
  int32_t nack_sent = 0;      // retransmission requests this user sent as a receiver
  int32_t nack_received = 0;  // requests this user received as a sender
  // Packets this user built to send that never left: refused by the
  // kernel (a full send buffer, an unreachable path) or by SRTP.
  int64_t packets_send_dropped = 0;
  // Packets that arrived on a stream this user's subscriptions never
  // negotiated (an SSRC the server's offer did not name, or one beyond the
  // few streams a subscription keeps): dropped unread.
  int64_t packets_receive_dropped = 0;
  int32_t latency = 0;  // mean send-to-receive time of received packets, ms
  int32_t streams_sent = 0;
  int32_t streams_received = 0;
  // Video only: the sum over the subscribed cameras, and each of them in
  // order of subscription (a camera unsubscribed stays in the sum).
  ReceivedVideoStats received;
  std::vector<ReceivedStreamStats> received_streams;
  // Video only: key frame requests (PLI) this user sent as a subscriber,
  // after a frame it could not complete broke the picture chain. 0 where
  // the backend asks for none.
  int64_t plis_sent = 0;

  void Clear() { *this = MediaStats(); }
};

// The whole connection of one user: audio and video together.
struct RoomStats : NetworkStats {
  std::string room_id;
  std::string user_id;
  int32_t users = 0;  // users in the room
  int32_t latency = 0;
  int32_t join_ms = -1;  // join request to joined, of the last join; -1 before it

  void Clear() { *this = RoomStats(); }
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_STATS_H_
