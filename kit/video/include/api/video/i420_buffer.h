// A reference-counted I420 picture: a luma plane and two half-size chroma
// planes, each with its own stride, in one 64-byte aligned allocation.
#ifndef KIT_API_VIDEO_I420_BUFFER_H_
#define KIT_API_VIDEO_I420_BUFFER_H_

#include <cstdint>
#include <cstdlib>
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
  // A copy of source turned clockwise by rotation (90 and 270 swap the size).
  static rtc::scoped_refptr<I420Buffer> Rotate(const I420Buffer& source, VideoRotation rotation);

  int width() const { return width_; }
  int height() const { return height_; }
  int ChromaWidth() const { return (width_ + 1) / 2; }
  int ChromaHeight() const { return (height_ + 1) / 2; }

  const uint8_t* DataY() const { return data_.get(); }
  const uint8_t* DataU() const { return data_.get() + UOffset(); }
  const uint8_t* DataV() const { return data_.get() + VOffset(); }
  uint8_t* MutableDataY() { return data_.get(); }
  uint8_t* MutableDataU() { return data_.get() + UOffset(); }
  uint8_t* MutableDataV() { return data_.get() + VOffset(); }
  int StrideY() const { return stride_y_; }
  int StrideU() const { return stride_u_; }
  int StrideV() const { return stride_v_; }

  // Luma 16, chroma 128: black in limited-range BT.601.
  void SetToBlack();

 protected:
  I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v);
  ~I420Buffer() override;

 private:
  struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  size_t UOffset() const { return static_cast<size_t>(stride_y_) * height_; }
  size_t VOffset() const { return UOffset() + static_cast<size_t>(stride_u_) * ChromaHeight(); }

  const int width_;
  const int height_;
  const int stride_y_;
  const int stride_u_;
  const int stride_v_;
  std::unique_ptr<uint8_t, AlignedFree> data_;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_I420_BUFFER_H_
