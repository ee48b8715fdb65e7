/*
 * Finds a frame among the last eight built by comparing its bytes, packetises it on a miss, and
 * copies the packet list into a publisher's own batch. packetsOf() locks once to search and once
 * to store, and builds in between without the lock. Two threads that miss on the same frame at the
 * same moment may therefore each build and store it, and both results can be used.
 */
#include "embedded/clip_packets.h"

#include <cstring>

#include "rtp/h264_packetizer.h"

namespace lumo {

std::shared_ptr<ClipPackets> ClipPackets::shared() {
  static const std::shared_ptr<ClipPackets> instance = std::make_shared<ClipPackets>();
  return instance;
}

std::shared_ptr<const ClipFramePackets> ClipPackets::packetsOf(const uint8_t* frame, size_t size,
                                                               uint32_t rtpTimestamp) {
  {
    rtc::MutexLock lock(&mutex_);
    // Newest first: the frame most likely asked for is the one just built.
    for (size_t i = 1; i <= kRecent; ++i) {
      const auto& candidate = recent_[(next_ + kRecent - i) % kRecent];
      // Slots are filled from 0 upwards and not emptied again, so the first null met going
      // backwards ends the search. With next_ = 2 the order is slot 1, slot 0, then slot 7, still
      // null.
      if (!candidate) break;
      if (candidate->rtpTimestamp == rtpTimestamp && candidate->frame.size() == size &&
          std::memcmp(candidate->frame.data(), frame, size) == 0) {
        return candidate;
      }
    }
  }
  std::shared_ptr<const ClipFramePackets> built = build(frame, size, rtpTimestamp);
  if (!built) return nullptr;
  rtc::MutexLock lock(&mutex_);
  recent_[next_] = built;
  next_ = (next_ + 1) % kRecent;
  return built;
}

std::shared_ptr<const ClipFramePackets> ClipPackets::build(const uint8_t* frame, size_t size,
                                                           uint32_t rtpTimestamp) {
  MediaBatch batch;
  H264Packetizer packetizer(0, 0);
  if (!packetizer.packetize(frame, size, rtpTimestamp, &batch)) return nullptr;
  auto packets = std::make_shared<ClipFramePackets>();
  packets->frame.assign(frame, frame + size);
  packets->rtpTimestamp = rtpTimestamp;
  packets->bytes = std::make_shared<const std::vector<uint8_t>>(std::move(batch.bytes));
  packets->packets = std::move(batch.packets);
  packets->keyFrame = batch.keyFrame;
  return packets;
}

void ClipPackets::fill(const ClipFramePackets& packets, uint32_t ssrc, uint16_t* sequence,
                       MediaBatch* batch) {
  batch->sharedBytes = packets.bytes;
  batch->ssrc = ssrc;
  batch->rtpTimestamp = packets.rtpTimestamp;
  batch->keyFrame = packets.keyFrame;
  batch->packets.resize(packets.packets.size());
  for (size_t i = 0; i < packets.packets.size(); ++i) {
    batch->packets[i] = packets.packets[i];
    // The packet's number from 0 is replaced by the publisher's own, which wraps from 65535 to 0
    // as uint16_t.
    batch->packets[i].sequence = (*sequence)++;
  }
}

}  // namespace lumo
