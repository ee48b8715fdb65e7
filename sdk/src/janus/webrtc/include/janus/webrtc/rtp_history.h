// The plain RTP packets a stream sent recently, by sequence number, for
// answering NACKs. The bytes live in one ring allocated up front: storing
// a packet copies it behind the previous one and allocates nothing; a
// packet is gone once newer packets have written over its bytes or taken
// its slot. Not thread-safe: the owner locks.
#ifndef SDK_JANUS_RTP_HISTORY_H_
#define SDK_JANUS_RTP_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {
namespace janus {

class RtpHistory {
 public:
  // slots: packets kept at most, a power of two; bytes: the ring's size.
  RtpHistory(size_t slots, size_t bytes);

  void store(uint16_t sequence, const uint8_t* packet, size_t size);
  // Appends the packet sent with this sequence number to *out; false when
  // it is not kept (never sent, or written over since).
  bool copy(uint16_t sequence, std::vector<uint8_t>* out) const;

 private:
  struct Slot {
    uint64_t start = 0;  // position in the byte stream of all packets stored
    uint32_t size = 0;
    uint16_t sequence = 0;
    bool used = false;
  };

  std::vector<Slot> slots_;
  std::vector<uint8_t> ring_;
  uint64_t written_ = 0;  // bytes stored since the start, gaps at the ring's end included
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_RTP_HISTORY_H_
