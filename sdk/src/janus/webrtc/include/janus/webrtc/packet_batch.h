// The packets of one send (a video frame, an audio packet, the answer to a
// NACK) in buffers that keep their capacity from one send to the next, so
// that building, protecting and sending a frame allocates nothing once the
// batch has grown to the largest frame.
#ifndef SDK_JANUS_PACKET_BATCH_H_
#define SDK_JANUS_PACKET_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtp/h264_packetizer.h"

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

// The payloads of an access unit as packets of a batch, each after headroom
// zero bytes (room for the RTP header).
class PacketBatchPayloads final : public H264PayloadSink {
 public:
  PacketBatchPayloads(PacketBatch* batch, size_t headroom) : batch_(batch), headroom_(headroom) {}

  void beginPayload() override {
    packet_ = &batch_->add();
    packet_->resize(headroom_);
  }
  void append(const uint8_t* data, size_t size) override {
    packet_->insert(packet_->end(), data, data + size);
  }

 private:
  PacketBatch* const batch_;
  const size_t headroom_;
  std::vector<uint8_t>* packet_ = nullptr;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_PACKET_BATCH_H_
