// The media layer's picture: I420 planes with strides, an elapsed time, a
// timestamp (in the caller's unit) and a rotation, over a shared buffer.
#ifndef KIT_MEDIA_BASE_VIDEOFRAME_H_
#define KIT_MEDIA_BASE_VIDEOFRAME_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/video/i420_buffer.h"
#include "common_video/video_types.h"
#include "rtc_base/kit_export.h"
#include "rtc_base/refcount.h"

namespace cricket {

class KIT_EXPORT VideoFrame {
 public:
  VideoFrame() = default;
  virtual ~VideoFrame() = default;
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  // Gives the frame a new black buffer of w x h. The pixel aspect must be 1:1.
  virtual bool InitToBlack(int w, int h, size_t pixel_width, size_t pixel_height,
                           int64_t elapsed_time, int64_t time_stamp) = 0;

  virtual int width() const = 0;
  virtual int height() const = 0;

  virtual const uint8_t* GetYPlane() const = 0;
  virtual const uint8_t* GetUPlane() const = 0;
  virtual const uint8_t* GetVPlane() const = 0;
  virtual uint8_t* GetYPlane() = 0;
  virtual uint8_t* GetUPlane() = 0;
  virtual uint8_t* GetVPlane() = 0;
  virtual int32_t GetYPitch() const = 0;
  virtual int32_t GetUPitch() const = 0;
  virtual int32_t GetVPitch() const = 0;

  virtual const rtc::scoped_refptr<webrtc::I420Buffer>& video_frame_buffer() const = 0;

  virtual int64_t GetElapsedTime() const = 0;
  virtual void SetElapsedTime(int64_t elapsed_time) = 0;
  virtual int64_t GetTimeStamp() const = 0;
  virtual void SetTimeStamp(int64_t time_stamp) = 0;
  virtual webrtc::VideoRotation GetVideoRotation() const = 0;

  // A new frame sharing this frame's pixel buffer.
  virtual std::unique_ptr<VideoFrame> Copy() const = 0;
  // This frame when it is not rotated; otherwise a copy with the rotation
  // applied to the pixels (rotation 0, 90/270 swap the size), owned by this
  // frame and valid as long as it lives.
  virtual const VideoFrame* GetCopyWithRotationApplied() const = 0;

  // Fills this frame from width x height source planes. With crop, a source
  // of another aspect ratio is first cut around its centre to this frame's
  // aspect ratio (kept size and margins rounded down to even); then it is
  // scaled to this frame's size, nearest-neighbour unless interpolate.
  bool StretchFromPlanes(const uint8_t* src_y, int src_pitch_y, const uint8_t* src_u,
                         int src_pitch_u, const uint8_t* src_v, int src_pitch_v, int width,
                         int height, bool interpolate, bool crop);
  // The same from this frame into dst; dst keeps its own size.
  bool StretchToFrame(VideoFrame* dst, bool interpolate, bool crop) const;
};

}  // namespace cricket

#endif  // KIT_MEDIA_BASE_VIDEOFRAME_H_
