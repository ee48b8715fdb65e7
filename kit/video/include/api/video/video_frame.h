// The picture handed to encoders and returned by decoders: a shared I420
// buffer with an RTP timestamp, a render time and a rotation.
#ifndef KIT_API_VIDEO_VIDEO_FRAME_H_
#define KIT_API_VIDEO_VIDEO_FRAME_H_

#include <cstdint>

#include "api/video/i420_buffer.h"
#include "common_video/video_types.h"
#include "rtc_base/refcount.h"

namespace webrtc {

class VideoFrame {
 public:
  VideoFrame(const rtc::scoped_refptr<I420Buffer>& buffer, uint32_t timestamp,
             int64_t render_time_ms, VideoRotation rotation)
      : buffer_(buffer),
        timestamp_(timestamp),
        render_time_ms_(render_time_ms),
        rotation_(rotation) {}

  int width() const { return buffer_ ? buffer_->width() : 0; }
  int height() const { return buffer_ ? buffer_->height() : 0; }
  uint32_t timestamp() const { return timestamp_; }
  void set_timestamp(uint32_t timestamp) { timestamp_ = timestamp; }
  int64_t render_time_ms() const { return render_time_ms_; }
  VideoRotation rotation() const { return rotation_; }
  void set_rotation(VideoRotation rotation) { rotation_ = rotation; }
  const rtc::scoped_refptr<I420Buffer>& video_frame_buffer() const { return buffer_; }

 private:
  rtc::scoped_refptr<I420Buffer> buffer_;
  uint32_t timestamp_;
  int64_t render_time_ms_;
  VideoRotation rotation_;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_VIDEO_FRAME_H_
