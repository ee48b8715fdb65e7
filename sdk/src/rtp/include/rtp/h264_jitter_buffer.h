// Orders the RTP packets of one H.264 stream by sequence number and hands on
// whole access units. Packets may come late, twice or out of order; a frame
// waits while a few frames behind it are whole, and is dropped when one of
// its packets will not come (given up on) or when the window has passed it.
// The stream starts, and starts again after a dropped frame, at a key frame
// that carries its parameter sets: the frames before it refer to pictures
// the receiver does not have.
#ifndef SDK_RTP_H264_JITTER_BUFFER_H_
#define SDK_RTP_H264_JITTER_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "rtp/h264_depacketizer.h"

namespace lumo {

class H264JitterBuffer {
 public:
  // An access unit (Annex-B bytes), its RTP timestamp, whether it holds an
  // IDR slice. The bytes are valid during the call only.
  using FrameHandler = std::function<void(const std::vector<uint8_t>& accessUnit,
                                          uint32_t rtpTimestamp, bool keyFrame)>;
  // How many whole frames may wait behind an incomplete one.
  static constexpr size_t kDefaultWindowFrames = 8;

  explicit H264JitterBuffer(FrameHandler onFrame, size_t windowFrames = kDefaultWindowFrames);

  // One RTP packet, header included (the bytes are copied). Duplicates and
  // packets of frames already handed on or dropped are ignored.
  void insert(const uint8_t* packet, size_t size);
  // The packet with this sequence number will not come: its frame is
  // dropped as soon as it is at the head.
  void giveUp(uint16_t sequence);

  int64_t framesDelivered() const { return delivered_; }
  // Frames begun but never whole (lost packets, broken fragments).
  int64_t framesIncomplete() const { return incomplete_; }
  // Whole frames dropped while waiting for a key frame.
  int64_t framesBeforeKey() const { return beforeKey_; }
  // Nothing is handed on until a key frame with its parameter sets comes:
  // at the start, and after a frame was dropped or the stream started again.
  bool waitingForKey() const { return waitForKey_; }

 private:
  struct Packet {
    std::vector<uint8_t> bytes;  // empty for a packet given up on
    uint32_t timestamp = 0;
    bool marker = false;
    bool beginsAccessUnit = false;  // an access unit delimiter or SPS comes first
    bool givenUp() const { return bytes.empty(); }
  };
  enum class Head { kWhole, kWaiting, kBroken };

  int64_t extend(uint16_t sequence) const;
  void deliverReady();
  // Whether the frame that starts at next_ is whole (then *last is its last
  // packet); otherwise *missing is its first absent or given-up packet.
  Head head(int64_t* last, int64_t* missing) const;
  // The first packet after the frame that holds sequence, where the packets
  // show a boundary (a marker, or a change of timestamp); -1 if none does.
  int64_t boundaryAfter(int64_t sequence) const;
  // Frames that end (a marker) at or after sequence.
  size_t framesEndingFrom(int64_t sequence) const;
  // Where the first frame of the stream begins, once the packets show it;
  // -1 before.
  int64_t firstFrameStart() const;
  void assemble(int64_t first, int64_t last);
  void dropFrameHolding(int64_t sequence);
  void restart();

  const FrameHandler onFrame_;
  const size_t windowFrames_;
  std::map<int64_t, Packet> packets_;  // by extended sequence number
  int64_t highest_ = -1;               // extended; -1 before the first packet
  int64_t next_ = -1;                  // the first packet of the next frame; -1: not known yet
  int64_t floor_ = -1;                 // packets below belong to frames handed on or dropped
  bool waitForKey_ = true;
  H264Depacketizer depacketizer_;
  int64_t delivered_ = 0;
  int64_t incomplete_ = 0;
  int64_t beforeKey_ = 0;
};

}  // namespace lumo

#endif  // SDK_RTP_H264_JITTER_BUFFER_H_
