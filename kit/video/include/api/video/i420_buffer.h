// A reference-counted I420 picture: a luma plane and two half-size chroma
// planes, each with its own stride, in one 64-byte aligned allocation of its
// own or in memory it borrows from a decoder until the last reference goes.
#ifndef KIT_API_VIDEO_I420_BUFFER_H_
#define KIT_API_VIDEO_I420_BUFFER_H_

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "common_video/video_types.h"
#include "rtc_base/kit_export.h"
#include "rtc_base/refcount.h"

namespace webrtc {

class KIT_EXPORT I420Buffer : public rtc::RefCountInterface {
 public:
  // An uninitialised picture with strides width, (width + 1) / 2.
  static rtc::scoped_refptr<I420Buffer> Create(int width, int height);
  static rtc::scoped_refptr<I420Buffer> Create(int width, int height, int stride_y, int stride_u,
                                               int stride_v);
  // A picture holding a copy of the given planes.
  static rtc::scoped_refptr<I420Buffer> Copy(int width, int height, const uint8_t* data_y,
                                             int stride_y, const uint8_t* data_u, int stride_u,
                                             const uint8_t* data_v, int stride_v);
  static rtc::scoped_refptr<I420Buffer> Copy(const I420Buffer& source);
  // A picture on planes it does not own, without a copy: `release` runs once
  // when the last reference goes, and gives the planes back to their owner.
  static rtc::scoped_refptr<I420Buffer> Wrap(int width, int height, const uint8_t* data_y,
                                             int stride_y, const uint8_t* data_u, int stride_u,
                                             const uint8_t* data_v, int stride_v,
                                             std::function<void()> release);
  // A copy of source turned clockwise by rotation (90 and 270 swap the size).
  static rtc::scoped_refptr<I420Buffer> Rotate(const I420Buffer& source, VideoRotation rotation);

  int width() const { return width_; }
  int height() const { return height_; }
  int ChromaWidth() const { return (width_ + 1) / 2; }
  int ChromaHeight() const { return (height_ + 1) / 2; }

  const uint8_t* DataY() const { return y_; }
  const uint8_t* DataU() const { return u_; }
  const uint8_t* DataV() const { return v_; }
  // Wrapped pictures are shared with their decoder: write only into pictures
  // made by Create.
  uint8_t* MutableDataY() { return y_; }
  uint8_t* MutableDataU() { return u_; }
  uint8_t* MutableDataV() { return v_; }
  int StrideY() const { return stride_y_; }
  int StrideU() const { return stride_u_; }
  int StrideV() const { return stride_v_; }

  // Luma 16, chroma 128: black in limited-range BT.601.
  void SetToBlack();

 protected:
  I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v);
  I420Buffer(int width, int height, const uint8_t* data_y, int stride_y, const uint8_t* data_u,
             int stride_u, const uint8_t* data_v, int stride_v, std::function<void()> release);
  ~I420Buffer() override;

 private:
  struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  const int width_;
  const int height_;
  const int stride_y_;
  const int stride_u_;
  const int stride_v_;
  std::unique_ptr<uint8_t, AlignedFree> data_;  // null for a wrapped picture
  std::function<void()> release_;               // empty for an owned picture
  uint8_t* y_;
  uint8_t* u_;
  uint8_t* v_;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_I420_BUFFER_H_
