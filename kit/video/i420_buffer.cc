/*
 * Holds one I420 picture, either in a single aligned block of its own or as pointers to planes
 * that someone else owns. The factory functions return reference-counted buffers, and the
 * destructor runs when the last reference goes, which is when wrapped planes are handed back
 * through the release callback. Copy and Rotate always allocate a new buffer and let libyuv fill
 * it, so their results do not depend on the source's lifetime.
 */
#include "api/video/i420_buffer.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

#include <cassert>
#include <cstring>
#include <utility>

namespace webrtc {
namespace {

constexpr size_t kBufferAlignment = 64;

// Rounds up to a multiple of 64: 100 becomes 128, and 128 stays 128.
size_t AlignUp(size_t n) {
  return (n + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
}

libyuv::RotationMode ToLibyuv(VideoRotation rotation) {
  switch (rotation) {
    case kVideoRotation_90:
      return libyuv::kRotate90;
    case kVideoRotation_180:
      return libyuv::kRotate180;
    case kVideoRotation_270:
      return libyuv::kRotate270;
    // No rotation, and any value not listed above, leaves the picture upright.
    default:
      return libyuv::kRotate0;
  }
}

}  // namespace

// Lays the planes out one after another, Y, U, V, in one allocation whose pixels start
// uninitialized. Only the start of Y is aligned for certain; U and V begin wherever the plane
// before them ends.
I420Buffer::I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v)
    : width_(width),
      height_(height),
      stride_y_(stride_y),
      stride_u_(stride_u),
      stride_v_(stride_v) {
  assert(width > 0 && height > 0);
  assert(stride_y >= width && stride_u >= ChromaWidth() && stride_v >= ChromaWidth());
  // Widened to size_t before multiplying, so that a large picture does not overflow int.
  const size_t u_offset = static_cast<size_t>(stride_y) * height;
  const size_t v_offset = u_offset + static_cast<size_t>(stride_u) * ChromaHeight();
  const size_t total = v_offset + static_cast<size_t>(stride_v) * ChromaHeight();
  // aligned_alloc wants a size that is a multiple of the alignment, hence AlignUp.
  data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kBufferAlignment, AlignUp(total))));
  y_ = data_.get();
  u_ = y_ + u_offset;
  v_ = y_ + v_offset;
}

// Borrows the caller's planes and leaves data_ empty. The const_cast only lets both kinds of
// buffer share the same pointers; writing through the mutable accessors changes the caller's
// memory.
I420Buffer::I420Buffer(int width, int height, const uint8_t* data_y, int stride_y,
                       const uint8_t* data_u, int stride_u, const uint8_t* data_v, int stride_v,
                       std::function<void()> release)
    : width_(width),
      height_(height),
      stride_y_(stride_y),
      stride_u_(stride_u),
      stride_v_(stride_v),
      release_(std::move(release)),
      y_(const_cast<uint8_t*>(data_y)),
      u_(const_cast<uint8_t*>(data_u)),
      v_(const_cast<uint8_t*>(data_v)) {
  assert(width > 0 && height > 0);
  assert(stride_y >= width && stride_u >= ChromaWidth() && stride_v >= ChromaWidth());
}

I420Buffer::~I420Buffer() {
  // Empty for buffers that own their memory, since the allocating constructor never sets it.
  if (release_) release_();
}

// Rows without padding. Chroma strides round up for odd widths: a width of 5 gives 3.
rtc::scoped_refptr<I420Buffer> I420Buffer::Create(int width, int height) {
  return Create(width, height, width, (width + 1) / 2, (width + 1) / 2);
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Create(int width, int height, int stride_y, int stride_u,
                                                  int stride_v) {
  return new rtc::RefCountedObject<I420Buffer>(width, height, stride_y, stride_u, stride_v);
}

// The strides of the source and the new buffer may differ; only the visible pixels are copied and
// row padding is dropped.
rtc::scoped_refptr<I420Buffer> I420Buffer::Copy(int width, int height, const uint8_t* data_y,
                                                int stride_y, const uint8_t* data_u, int stride_u,
                                                const uint8_t* data_v, int stride_v) {
  rtc::scoped_refptr<I420Buffer> buffer = Create(width, height);
  libyuv::I420Copy(data_y, stride_y, data_u, stride_u, data_v, stride_v, buffer->MutableDataY(),
                   buffer->StrideY(), buffer->MutableDataU(), buffer->StrideU(),
                   buffer->MutableDataV(), buffer->StrideV(), width, height);
  return buffer;
}

// Copies no pixels, so the planes must stay valid and unchanged until release runs.
rtc::scoped_refptr<I420Buffer> I420Buffer::Wrap(int width, int height, const uint8_t* data_y,
                                                int stride_y, const uint8_t* data_u, int stride_u,
                                                const uint8_t* data_v, int stride_v,
                                                std::function<void()> release) {
  return new rtc::RefCountedObject<I420Buffer>(width, height, data_y, stride_y, data_u, stride_u,
                                               data_v, stride_v, std::move(release));
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Copy(const I420Buffer& source) {
  return Copy(source.width(), source.height(), source.DataY(), source.StrideY(), source.DataU(),
              source.StrideU(), source.DataV(), source.StrideV());
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Rotate(const I420Buffer& source,
                                                  VideoRotation rotation) {
  // A quarter turn exchanges the sides: 1280x720 turned by 90 degrees needs a 720x1280 buffer.
  bool swap = rotation == kVideoRotation_90 || rotation == kVideoRotation_270;
  int width = swap ? source.height() : source.width();
  int height = swap ? source.width() : source.height();
  rtc::scoped_refptr<I420Buffer> buffer = Create(width, height);
  // libyuv expects the source's width and height here, not those of the rotated result.
  libyuv::I420Rotate(source.DataY(), source.StrideY(), source.DataU(), source.StrideU(),
                     source.DataV(), source.StrideV(), buffer->MutableDataY(), buffer->StrideY(),
                     buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                     buffer->StrideV(), source.width(), source.height(), ToLibyuv(rotation));
  return buffer;
}

// Black in limited-range YUV: luma 16, and chroma 128 for no colour. Zeros in all planes would
// show as green. Only visible pixels are set, not row padding.
void I420Buffer::SetToBlack() {
  libyuv::SetPlane(MutableDataY(), StrideY(), width_, height_, 16);
  libyuv::SetPlane(MutableDataU(), StrideU(), ChromaWidth(), ChromaHeight(), 128);
  libyuv::SetPlane(MutableDataV(), StrideV(), ChromaWidth(), ChromaHeight(), 128);
}

}  // namespace webrtc
