/*
 * Decides what an over-full queue does with its frames. inputFrame calls dropFrame with the lock
 * held and before it appends the new frame, so the code here uses the counters directly and must
 * not call size() or another method that takes the lock again.
 */
#include "framebuffers.h"

#include "comm/obj_log.h"

DecodedFrames::DecodedFrames(int maxSize) : FrameBuffers(static_cast<uint32_t>(maxSize)) {
  OBJ_LOG(LS_INFO) << "DecodedFrames: max:" << maxSize;
}

void DecodedFrames::dropFrame() {
  if (frames_.empty()) return;
  std::unique_ptr<cricket::VideoFrame> oldest = std::move(frames_.front());
  frames_.pop_front();
  // The count is kept by hand beside the list, so both must shrink together. With limit 8, an
  // input that finds 9 frames leaves 8 here and then makes it 9 again.
  --frames_size_;
  ++frames_drop_;
  OBJ_LOG_F(LS_WARNING) << "buffs:" << frames_size_
                        << " over full. drop frame, ts=" << oldest->GetTimeStamp()
                        << " droped=" << frames_drop_ << " idx=" << frames_sums_.load();
  releaseFrame(std::move(oldest));
}

void DecodedFrames::releaseFrame(std::unique_ptr<cricket::VideoFrame> frame) { frame.reset(); }

void DecodedFrames::clear() { FrameBuffers::clear(); }

EncodedFrames::EncodedFrames(int maxSize) : FrameBuffers(static_cast<uint32_t>(maxSize)) {
  OBJ_LOG(LS_INFO) << "EncodedFrames: max:" << maxSize;
}

void EncodedFrames::dropFrame() {
  // From 10, nine calls count down and return here; the tenth sees 1, goes on and restarts the
  // count.
  if (cnt4log_drop_-- > 1) return;
  cnt4log_drop_ = 10;
  if (frames_.empty()) return;
  const webrtc::EncodedImage& oldest = *frames_.front();
  OBJ_LOG_F(LS_WARNING) << "buffs:" << frames_size_ << " over full. front:" << oldest._timeStamp
                        << " " << (oldest._frameType == webrtc::kVideoFrameKey ? "I" : "P")
                        << " len:" << oldest._length;
}

// The image's byte copy belongs to the image and goes with it.
void EncodedFrames::releaseFrame(std::unique_ptr<webrtc::EncodedImage> frame) { frame.reset(); }

void EncodedFrames::clear() { FrameBuffers::clear(); }
