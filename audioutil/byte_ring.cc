/*
 * Bytes sit in a circular buffer described by a read position and a count. The write position is
 * derived from both, so a full ring and an empty one stay distinct.
 */
#include "byte_ring.h"

#include <algorithm>
#include <cstring>

namespace zarvo {

size_t ByteRing::Write(const void* data, size_t len) {
  const size_t cap = buffer_.size();
  const size_t n = std::min(len, cap - size_);
  const uint8_t* src = static_cast<const uint8_t*>(data);
  // A capacity of zero would make this a division by zero; n is then 0 and the loop is skipped.
  size_t tail = (head_ + size_) % (cap ? cap : 1);
  size_t done = 0;
  while (done < n) {
    // Stops at the buffer's end, so a wrapping write takes two passes: capacity 8, tail 6, n 5
    // copies 2 bytes, then 3 at the start.
    const size_t chunk = std::min(n - done, cap - tail);
    std::memcpy(buffer_.data() + tail, src + done, chunk);
    done += chunk;
    tail = (tail + chunk) % cap;
  }
  size_ += n;
  return n;
}

size_t ByteRing::Read(void* out, size_t len) {
  const size_t cap = buffer_.size();
  const size_t n = std::min(len, size_);
  uint8_t* dst = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    const size_t chunk = std::min(n - done, cap - head_);
    std::memcpy(dst + done, buffer_.data() + head_, chunk);
    done += chunk;
    head_ = (head_ + chunk) % cap;
  }
  size_ -= n;
  return n;
}

}  // namespace zarvo
