// The packets of one send (a video frame, an audio packet, the answer to a
// NACK) in buffers that keep their capacity from one send to the next, so
// that building, protecting and sending a frame allocates nothing once the
// batch has grown to the largest frame.
#ifndef SDK_JANUS_PACKET_BATCH_H_
#define SDK_JANUS_PACKET_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {
namespace janus {

class PacketBatch {
 public:
  // Room for an RTP packet of the largest payload plus the SRTP tag.
  static constexpr size_t kCapacity = 1500;

  // A new empty packet at the end of the batch.
  std::vector<uint8_t>& add() {
    if (count_ == buffers_.size()) {
      buffers_.emplace_back();
      buffers_.back().reserve(kCapacity);
    }
    std::vector<uint8_t>& buffer = buffers_[count_++];
    buffer.clear();
    return buffer;
  }
  // Forgets the last packet added.
  void dropLast() {
    if (count_ > 0) --count_;
  }
  void clear() { count_ = 0; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::vector<uint8_t>& operator[](size_t i) { return buffers_[i]; }
  const std::vector<uint8_t>& operator[](size_t i) const { return buffers_[i]; }

 private:
  std::vector<std::vector<uint8_t>> buffers_;
  size_t count_ = 0;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_PACKET_BATCH_H_
