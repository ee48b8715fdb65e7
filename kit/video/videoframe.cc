/*
 * Scales I420 pictures into a frame that already has its size, optionally cropping the source to
 * the destination's aspect ratio first. StretchToFrame passes its own planes to the destination's
 * StretchFromPlanes, which picks the source rectangle and lets libyuv scale it into the
 * destination's planes.
 */
#include "media/base/videoframe.h"

#include <libyuv/scale.h>

namespace cricket {
namespace {

// The centred part of the source that has the destination's aspect ratio.
struct CropRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Compares the aspect ratios by cross-multiplying in 64 bits, without rounding or overflow. For
// 640x480 into 640x360, 230400 < 307200 means the source is taller: the height becomes 360 and y
// becomes 60.
CropRect CenteredCrop(int src_w, int src_h, int dst_w, int dst_h) {
  CropRect rect{0, 0, src_w, src_h};
  int64_t src_area_cross = static_cast<int64_t>(src_w) * dst_h;
  int64_t dst_area_cross = static_cast<int64_t>(dst_w) * src_h;
  if (src_area_cross > dst_area_cross) {  // source is wider: cut the sides
    rect.width = static_cast<int>(static_cast<int64_t>(src_h) * dst_w / dst_h) & ~1;
    // Offsets are rounded down to even so that they fall on a whole chroma sample: a margin of 83
    // becomes 82.
    rect.x = ((src_w - rect.width) / 2) & ~1;
  } else if (src_area_cross < dst_area_cross) {  // source is taller: cut top and bottom
    rect.height = static_cast<int>(static_cast<int64_t>(src_w) * dst_h / dst_w) & ~1;
    rect.y = ((src_h - rect.height) / 2) & ~1;
  }
  return rect;
}

}  // namespace

bool VideoFrame::StretchFromPlanes(const uint8_t* src_y, int src_pitch_y, const uint8_t* src_u,
                                   int src_pitch_u, const uint8_t* src_v, int src_pitch_v,
                                   int width, int height, bool interpolate, bool crop) {
  if (!src_y || !src_u || !src_v || width <= 0 || height <= 0 || this->width() <= 0 ||
      this->height() <= 0) {
    return false;
  }
  CropRect rect = crop ? CenteredCrop(width, height, this->width(), this->height())
                       : CropRect{0, 0, width, height};
  // Rounding to even can leave nothing: a 100x1 source cropped for a square has width 1, rounded
  // to 0.
  if (rect.width <= 0 || rect.height <= 0) return false;
  const uint8_t* y = src_y + static_cast<ptrdiff_t>(rect.y) * src_pitch_y + rect.x;
  // The offsets are even, so halving is exact: luma row 60 is chroma row 30.
  const uint8_t* u = src_u + static_cast<ptrdiff_t>(rect.y / 2) * src_pitch_u + rect.x / 2;
  const uint8_t* v = src_v + static_cast<ptrdiff_t>(rect.y / 2) * src_pitch_v + rect.x / 2;
  return libyuv::I420Scale(y, src_pitch_y, u, src_pitch_u, v, src_pitch_v, rect.width, rect.height,
                           GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(),
                           GetVPitch(), this->width(), this->height(),
                           interpolate ? libyuv::kFilterBox : libyuv::kFilterNone) == 0;
}

bool VideoFrame::StretchToFrame(VideoFrame* dst, bool interpolate, bool crop) const {
  if (!dst) return false;
  // The times are set first and stay changed even if the stretch fails.
  dst->SetElapsedTime(GetElapsedTime());
  dst->SetTimeStamp(GetTimeStamp());
  return dst->StretchFromPlanes(GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(),
                                GetVPitch(), width(), height(), interpolate, crop);
}

}  // namespace cricket
