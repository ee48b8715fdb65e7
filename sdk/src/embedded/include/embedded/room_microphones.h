// The open microphones of a room as the capturer's side of the service sees
// them. While someone in the room hears another member's microphone, the
// packets go to the room's thread, which sends them to every hearer. While
// nobody does, the capturer's side counts each packet sent for every open
// microphone itself and advances its RTP sequence, so the room's thread is
// not woken for packets nobody takes.
#ifndef SDK_SERVICE_ROOM_MICROPHONES_H_
#define SDK_SERVICE_ROOM_MICROPHONES_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/room_session.h"

namespace lumo {

// The sending side of one member's microphone, shared by the room and the
// service: whichever carries a packet counts it and takes its sequence number.
struct MicrophoneSender {
  MicrophoneSender(std::shared_ptr<RoomSession> session, uint32_t overhead, uint16_t sequence)
      : session(std::move(session)), overhead(overhead), sequence(sequence) {}

  // Counts one packet of packetSize bytes (RTP header and payload) sent;
  // returns its sequence number.
  uint16_t send(size_t packetSize) {
    session->audioCounters().addSent(packetSize + overhead);
    return sequence.fetch_add(1, std::memory_order_relaxed);
  }

  const std::shared_ptr<RoomSession> session;  // its counters
  const uint32_t overhead;                     // SRTP's bytes per packet
  std::atomic<uint16_t> sequence;              // of the next packet
};

// Immutable; the room makes a new one when it changes.
struct RoomMicrophones {
  // Whether a member hears a microphone other than its own.
  bool heard = false;
  std::vector<std::shared_ptr<MicrophoneSender>> open;
};

}  // namespace lumo

#endif  // SDK_SERVICE_ROOM_MICROPHONES_H_
