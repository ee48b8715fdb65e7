// The kit's frame implementation over a webrtc::I420Buffer.
#ifndef KIT_MEDIA_ENGINE_WEBRTCVIDEOFRAME_H_
#define KIT_MEDIA_ENGINE_WEBRTCVIDEOFRAME_H_

#include <memory>

#include "api/video/i420_buffer.h"
#include "media/base/videoframe.h"
#include "rtc_base/kit_export.h"

namespace cricket {

// Holds a counted reference to a pixel buffer together with its own times and rotation, and
// implements the VideoFrame interface over them. The rotation is a tag beside the pixels, and
// GetCopyWithRotationApplied keeps the turned frame it builds in a mutable member, so a const call
// may change the object. Times and rotation belong to one frame while pixels can be shared, so a
// write through a mutable plane shows in every frame on that buffer.
class KIT_EXPORT WebRtcVideoFrame : public VideoFrame {
 public:
  // Leaves buffer_ null until one of the Init methods gives the frame a buffer.
  WebRtcVideoFrame() = default;
  WebRtcVideoFrame(const rtc::scoped_refptr<webrtc::I420Buffer>& buffer, int64_t elapsed_time,
                   int64_t time_stamp, webrtc::VideoRotation rotation = webrtc::kVideoRotation_0);
  ~WebRtcVideoFrame() override;

  // Gives the frame a new uninitialised buffer of w x h.
  void InitToEmptyBuffer(int w, int h, int64_t elapsed_time, int64_t time_stamp);

  bool InitToBlack(int w, int h, size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                   int64_t time_stamp) override;

  int width() const override;
  int height() const override;
  const uint8_t* GetYPlane() const override;
  const uint8_t* GetUPlane() const override;
  const uint8_t* GetVPlane() const override;
  uint8_t* GetYPlane() override;
  uint8_t* GetUPlane() override;
  uint8_t* GetVPlane() override;
  int32_t GetYPitch() const override;
  int32_t GetUPitch() const override;
  int32_t GetVPitch() const override;

  // Returns a reference to the member itself: copy the scoped_refptr to keep the buffer beyond
  // this frame's life or its next Init call.
  const rtc::scoped_refptr<webrtc::I420Buffer>& video_frame_buffer() const override {
    return buffer_;
  }

  int64_t GetElapsedTime() const override { return elapsed_time_; }
  void SetElapsedTime(int64_t elapsed_time) override { elapsed_time_ = elapsed_time; }
  int64_t GetTimeStamp() const override { return time_stamp_; }
  void SetTimeStamp(int64_t time_stamp) override { time_stamp_ = time_stamp; }
  webrtc::VideoRotation GetVideoRotation() const override { return rotation_; }
  void SetVideoRotation(webrtc::VideoRotation rotation);

  std::unique_ptr<VideoFrame> Copy() const override;
  const VideoFrame* GetCopyWithRotationApplied() const override;

 private:
  rtc::scoped_refptr<webrtc::I420Buffer> buffer_;
  int64_t elapsed_time_ = 0;
  int64_t time_stamp_ = 0;
  webrtc::VideoRotation rotation_ = webrtc::kVideoRotation_0;
  // Made on first request by GetCopyWithRotationApplied.
  mutable std::unique_ptr<VideoFrame> rotated_frame_;
};

}  // namespace cricket

#endif  // KIT_MEDIA_ENGINE_WEBRTCVIDEOFRAME_H_
