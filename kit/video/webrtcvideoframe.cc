/*
 * Holds an I420 picture by reference together with its times and rotation. Copies share the pixel
 * buffer, and rotation is metadata until GetCopyWithRotationApplied turns the pixels and caches
 * the result. Calls that replace the buffer or the rotation drop that cache.
 */
#include "media/engine/webrtcvideoframe.h"

namespace cricket {

WebRtcVideoFrame::WebRtcVideoFrame(const rtc::scoped_refptr<webrtc::I420Buffer>& buffer,
                                   int64_t elapsed_time, int64_t time_stamp,
                                   webrtc::VideoRotation rotation)
    : buffer_(buffer), elapsed_time_(elapsed_time), time_stamp_(time_stamp), rotation_(rotation) {}

WebRtcVideoFrame::~WebRtcVideoFrame() = default;

// Leaves the new pixels for the caller to fill. The frame moves to a fresh buffer, so copies made
// earlier keep their picture.
void WebRtcVideoFrame::InitToEmptyBuffer(int w, int h, int64_t elapsed_time, int64_t time_stamp) {
  buffer_ = webrtc::I420Buffer::Create(w, h);
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = webrtc::kVideoRotation_0;
  rotated_frame_.reset();
}

bool WebRtcVideoFrame::InitToBlack(int w, int h, size_t pixel_width, size_t pixel_height,
                                   int64_t elapsed_time, int64_t time_stamp) {
  // Refuses before touching anything, so a failed call leaves the frame as it was.
  if (w <= 0 || h <= 0 || pixel_width != 1 || pixel_height != 1) return false;
  InitToEmptyBuffer(w, h, elapsed_time, time_stamp);
  buffer_->SetToBlack();
  return true;
}

// A frame without a buffer reports size 0 and null planes, which StretchFromPlanes rejects.
int WebRtcVideoFrame::width() const { return buffer_ ? buffer_->width() : 0; }
int WebRtcVideoFrame::height() const { return buffer_ ? buffer_->height() : 0; }

const uint8_t* WebRtcVideoFrame::GetYPlane() const { return buffer_ ? buffer_->DataY() : nullptr; }
const uint8_t* WebRtcVideoFrame::GetUPlane() const { return buffer_ ? buffer_->DataU() : nullptr; }
const uint8_t* WebRtcVideoFrame::GetVPlane() const { return buffer_ ? buffer_->DataV() : nullptr; }
// Writes through these pointers also show in frames that share the buffer through Copy.
uint8_t* WebRtcVideoFrame::GetYPlane() { return buffer_ ? buffer_->MutableDataY() : nullptr; }
uint8_t* WebRtcVideoFrame::GetUPlane() { return buffer_ ? buffer_->MutableDataU() : nullptr; }
uint8_t* WebRtcVideoFrame::GetVPlane() { return buffer_ ? buffer_->MutableDataV() : nullptr; }
int32_t WebRtcVideoFrame::GetYPitch() const { return buffer_ ? buffer_->StrideY() : 0; }
int32_t WebRtcVideoFrame::GetUPitch() const { return buffer_ ? buffer_->StrideU() : 0; }
int32_t WebRtcVideoFrame::GetVPitch() const { return buffer_ ? buffer_->StrideV() : 0; }

void WebRtcVideoFrame::SetVideoRotation(webrtc::VideoRotation rotation) {
  rotation_ = rotation;
  // The cached picture was turned by the old rotation.
  rotated_frame_.reset();
}

std::unique_ptr<VideoFrame> WebRtcVideoFrame::Copy() const {
  // The cached rotated picture is not handed on; the copy makes its own on demand.
  return std::make_unique<WebRtcVideoFrame>(buffer_, elapsed_time_, time_stamp_, rotation_);
}

const VideoFrame* WebRtcVideoFrame::GetCopyWithRotationApplied() const {
  // With nothing to turn, the caller gets this frame itself, not a new one.
  if (rotation_ == webrtc::kVideoRotation_0 || !buffer_) return this;
  if (!rotated_frame_) {
    // The result is marked as rotation 0, so it is not turned a second time. It belongs to this
    // frame and lasts until the rotation is set, the frame is initialized again or the frame is
    // destroyed.
    rotated_frame_ =
        std::make_unique<WebRtcVideoFrame>(webrtc::I420Buffer::Rotate(*buffer_, rotation_),
                                           elapsed_time_, time_stamp_, webrtc::kVideoRotation_0);
  }
  return rotated_frame_.get();
}

}  // namespace cricket
