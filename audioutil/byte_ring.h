// A fixed-size FIFO of bytes: writes beyond its capacity are dropped.
#ifndef CLIPDECK_AUDIOUTIL_BYTE_RING_H_
#define CLIPDECK_AUDIOUTIL_BYTE_RING_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvo {

class ByteRing {
 public:
  explicit ByteRing(size_t capacity) : buffer_(capacity) {}

  // Appends what fits; returns the bytes taken.
  size_t Write(const void* data, size_t len);
  // Removes up to len bytes into out; returns the bytes given.
  size_t Read(void* out, size_t len);
  size_t size() const { return size_; }
  size_t capacity() const { return buffer_.size(); }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;  // first byte held
  size_t size_ = 0;
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_BYTE_RING_H_
