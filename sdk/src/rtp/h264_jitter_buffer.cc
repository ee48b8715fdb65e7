#include "rtp/h264_jitter_buffer.h"

#include <cstdlib>
#include <utility>

#include "rtp/rtp_packet.h"

namespace lumo {
namespace {

constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint8_t kAccessUnitDelimiter = 9;
constexpr uint8_t kStapA = 24;
// A bigger jump ahead is a sender that started again, not loss.
constexpr int64_t kMaxJump = 3000;
// Bounds the memory of a stream whose frames never complete.
constexpr size_t kMaxPackets = 4096;

// Encoders put an access unit delimiter or the SPS first in an access unit.
bool beginsAccessUnit(const uint8_t* payload, size_t size) {
  uint8_t type = payload[0] & 0x1f;
  if (type == kStapA) type = size > 3 ? payload[3] & 0x1f : 0;
  return type == kAccessUnitDelimiter || type == kSps;
}

}  // namespace

H264JitterBuffer::H264JitterBuffer(FrameHandler onFrame, size_t windowFrames)
    : onFrame_(std::move(onFrame)), windowFrames_(windowFrames) {}

int64_t H264JitterBuffer::extend(uint16_t sequence) const {
  if (highest_ < 0) return sequence + 0x10000;  // room below for late packets of the first cycle
  const int64_t cycle = highest_ & ~int64_t{0xffff};
  int64_t candidate = cycle | sequence;
  if (candidate - highest_ > 0x8000) candidate -= 0x10000;
  if (highest_ - candidate > 0x8000) candidate += 0x10000;
  return candidate;
}

void H264JitterBuffer::restart() {
  packets_.clear();
  highest_ = -1;
  next_ = -1;
  floor_ = -1;
  waitForKey_ = true;
}

void H264JitterBuffer::insert(const uint8_t* packet, size_t size) {
  RtpHeader header;
  size_t headerSize = 0;
  if (!parseRtpHeader(packet, size, &header, &headerSize) || headerSize >= size) return;
  if (highest_ >= 0 && std::abs(extend(header.sequence) - highest_) > kMaxJump) restart();
  if (packets_.size() >= kMaxPackets) restart();
  const int64_t sequence = extend(header.sequence);
  if (sequence < floor_) return;  // its frame was handed on or dropped
  auto [it, added] = packets_.try_emplace(sequence);
  if (!added && !it->second.givenUp()) return;  // a duplicate
  it->second.bytes.assign(packet, packet + size);
  it->second.timestamp = header.timestamp;
  it->second.marker = header.marker;
  it->second.beginsAccessUnit = beginsAccessUnit(packet + headerSize, size - headerSize);
  if (sequence > highest_) highest_ = sequence;
  deliverReady();
}

void H264JitterBuffer::giveUp(uint16_t sequence) {
  if (highest_ < 0) return;
  const int64_t extended = extend(sequence);
  if (extended > highest_ || extended < floor_) return;
  packets_.try_emplace(extended);  // a packet that came after all stays
  deliverReady();
}

H264JitterBuffer::Head H264JitterBuffer::head(int64_t* last, int64_t* missing) const {
  auto it = packets_.find(next_);
  *missing = next_;
  if (it == packets_.end()) return Head::kWaiting;
  if (it->second.givenUp()) return Head::kBroken;
  const uint32_t timestamp = it->second.timestamp;
  for (int64_t sequence = next_;; ++sequence, ++it) {
    if (it == packets_.end() || it->first != sequence) {
      *missing = sequence;
      return Head::kWaiting;
    }
    if (it->second.givenUp()) {
      *missing = sequence;
      return Head::kBroken;
    }
    if (it->second.timestamp != timestamp) {  // the marker was lost, but nothing else
      *last = sequence - 1;
      return Head::kWhole;
    }
    if (it->second.marker) {
      *last = sequence;
      return Head::kWhole;
    }
  }
}

int64_t H264JitterBuffer::boundaryAfter(int64_t sequence) const {
  const Packet* previous = nullptr;
  int64_t previousSequence = 0;
  for (auto it = packets_.lower_bound(sequence); it != packets_.end(); ++it) {
    const Packet& packet = it->second;
    if (packet.givenUp()) {
      previous = nullptr;
      continue;
    }
    if (previous && previousSequence + 1 == it->first && previous->timestamp != packet.timestamp &&
        previousSequence >= sequence) {
      return it->first;
    }
    if (packet.marker) return it->first + 1;
    previous = &packet;
    previousSequence = it->first;
  }
  return -1;
}

// The lowest packet when it begins an access unit, else the first boundary
// whose packet has come: until then a packet of the frame may still come
// from before.
int64_t H264JitterBuffer::firstFrameStart() const {
  auto first = packets_.begin();
  while (first != packets_.end() && first->second.givenUp()) ++first;
  if (first == packets_.end()) return -1;
  if (first->second.beginsAccessUnit) return first->first;
  int64_t boundary = boundaryAfter(first->first);
  while (boundary >= 0 && !packets_.count(boundary)) boundary = boundaryAfter(boundary);
  return boundary;
}

size_t H264JitterBuffer::framesEndingFrom(int64_t sequence) const {
  size_t frames = 0;
  for (auto it = packets_.lower_bound(sequence); it != packets_.end(); ++it) {
    if (it->second.marker) ++frames;
  }
  return frames;
}

void H264JitterBuffer::deliverReady() {
  while (!packets_.empty()) {
    if (next_ < 0) {
      next_ = firstFrameStart();
      if (next_ < 0) return;
      floor_ = next_;
      packets_.erase(packets_.begin(), packets_.lower_bound(next_));
      continue;
    }
    int64_t last = 0, missing = 0;
    switch (head(&last, &missing)) {
      case Head::kWhole:
        assemble(next_, last);
        break;
      case Head::kWaiting:
        // Lateness is measured in frames that came whole behind this one.
        if (framesEndingFrom(missing) <= windowFrames_) return;
        dropFrameHolding(missing);
        break;
      case Head::kBroken:
        dropFrameHolding(missing);
        break;
    }
  }
}

void H264JitterBuffer::assemble(int64_t first, int64_t last) {
  depacketizer_.reset();
  const auto begin = packets_.find(first);
  const auto end = packets_.upper_bound(last);
  uint32_t timestamp = begin->second.timestamp;
  for (auto it = begin; it != end; ++it) {
    depacketizer_.add(it->second.bytes.data(), it->second.bytes.size());
  }
  packets_.erase(begin, end);
  next_ = floor_ = last + 1;
  if (!depacketizer_.ok() || depacketizer_.frame().empty()) {
    ++incomplete_;
    waitForKey_ = true;
    return;
  }
  const bool key = depacketizer_.keyFrame();
  if (waitForKey_ && !(key && depacketizer_.has(kSps) && depacketizer_.has(kPps))) {
    ++beforeKey_;
    return;
  }
  waitForKey_ = false;
  ++delivered_;
  if (onFrame_) onFrame_(depacketizer_.frame(), timestamp, key);
}

// The frame goes with every packet up to the next boundary; when none is
// known yet, everything buffered goes and the next boundary starts again.
void H264JitterBuffer::dropFrameHolding(int64_t sequence) {
  ++incomplete_;
  waitForKey_ = true;
  const int64_t boundary = boundaryAfter(sequence);
  if (boundary < 0) {
    packets_.clear();
    next_ = -1;
    floor_ = highest_ + 1;
    return;
  }
  packets_.erase(packets_.begin(), packets_.lower_bound(boundary));
  next_ = floor_ = boundary;
}

}  // namespace lumo
