// Statistics records of one user (IRoom::getRoomStats, getAudioStats,
// getVideoStats). Byte and packet counts are the real RTP packet bytes
// (header included) the user sent into and received from the service.
#ifndef ZARVO_LUMO_STATS_H_
#define ZARVO_LUMO_STATS_H_

#include <cstdint>
#include <string>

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

// Audio or video of one user.
struct MediaStats : NetworkStats {
  int32_t nack_sent = 0;      // retransmission requests this user sent as a receiver
  int32_t nack_received = 0;  // requests this user received as a sender
  int32_t latency = 0;        // mean send-to-receive time of received packets, ms
  int32_t streams_sent = 0;
  int32_t streams_received = 0;

  void Clear() { *this = MediaStats(); }
};

// The whole connection of one user: audio and video together.
struct RoomStats : NetworkStats {
  std::string room_id;
  std::string user_id;
  int32_t users = 0;  // users in the room
  int32_t latency = 0;

  void Clear() { *this = RoomStats(); }
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_STATS_H_
