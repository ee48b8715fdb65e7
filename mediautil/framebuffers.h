// A locked first-in-first-out queue of owned frames with a size limit. What
// happens to an input while the queue is over the limit is the subclass's
// dropFrame: the encoder's picture queue drops its oldest picture, the
// decoder's encoded-frame queue only warns (each frame depends on earlier
// ones).
#ifndef CLIPDECK_MEDIAUTIL_FRAMEBUFFERS_H_
#define CLIPDECK_MEDIAUTIL_FRAMEBUFFERS_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "api/video/encoded_image.h"
#include "media/base/videoframe.h"
#include "mediautil/result.h"
#include "rtc_base/logging.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

template <class T>
class FrameBuffers {
 public:
  explicit FrameBuffers(uint32_t max_size) : max_size_(max_size) {}
  virtual ~FrameBuffers() = default;
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;

  // Called with the lock held when an input finds the queue over its limit.
  virtual void dropFrame() REQUIRES(crit_) = 0;
  // Called with the lock held for each frame the queue lets go of unread.
  virtual void releaseFrame(std::unique_ptr<T> frame) REQUIRES(crit_) { frame.reset(); }
  // Releases every queued frame and resets the counts; an error line tells
  // how many frames were still queued (they are lost).
  virtual void clear() {
    rtc::MutexLock lock(&crit_);
    uint32_t queued = frames_size_;
    RTC_LOG(LS_INFO) << static_cast<const void*>(this) << ": clear: "
                     << " size:" << queued;
    while (!frames_.empty()) {
      releaseFrame(std::move(frames_.front()));
      frames_.pop_front();
    }
    if (queued > 0) {
      RTC_LOG(LS_ERROR) << static_cast<const void*>(this) << ": clear: "
                        << " size:" << queued << " drop:" << frames_drop_
                        << " all:" << frames_sums_.load();
    }
    frames_size_ = 0;
    frames_drop_ = 0;
  }

  // The queue holds at most max_size() + 1 frames when dropFrame removes one.
  Result inputFrame(std::unique_ptr<T> frame) {
    frames_sums_.fetch_add(1, std::memory_order_relaxed);
    rtc::MutexLock lock(&crit_);
    if (frames_size_ > max_size_) dropFrame();
    frames_.push_back(std::move(frame));
    ++frames_size_;
    return 0;
  }

  // The oldest frame, or null.
  std::unique_ptr<T> getNextFrame() {
    rtc::MutexLock lock(&crit_);
    if (frames_.empty()) return nullptr;
    std::unique_ptr<T> frame = std::move(frames_.front());
    frames_.pop_front();
    --frames_size_;
    return frame;
  }

  void resetMaxSize(uint32_t max_size) {
    rtc::MutexLock lock(&crit_);
    max_size_ = max_size;
  }
  uint32_t size() const {
    rtc::MutexLock lock(&crit_);
    return frames_size_;
  }
  uint32_t max_size() const {
    rtc::MutexLock lock(&crit_);
    return max_size_;
  }
  bool empty() const { return size() == 0; }

 protected:
  mutable rtc::Mutex crit_;
  std::list<std::unique_ptr<T>> frames_ GUARDED_BY(crit_);  // oldest first
  uint32_t frames_size_ GUARDED_BY(crit_) = 0;
  uint32_t frames_drop_ GUARDED_BY(crit_) = 0;
  std::atomic<uint32_t> frames_sums_{0};
  uint32_t max_size_ GUARDED_BY(crit_);
};

// Pictures waiting for the encoder thread; drops the oldest when full.
class DecodedFrames : public FrameBuffers<cricket::VideoFrame> {
 public:
  explicit DecodedFrames(int maxSize);
  void dropFrame() REQUIRES(crit_) override;
  void releaseFrame(std::unique_ptr<cricket::VideoFrame> frame) REQUIRES(crit_) override;
  void clear() override;
};

// Encoded frames (each owning a copy of its bytes) waiting for the decoder
// thread; never drops, warns on every 10th over-full input.
class EncodedFrames : public FrameBuffers<webrtc::EncodedImage> {
 public:
  explicit EncodedFrames(int maxSize);
  void dropFrame() REQUIRES(crit_) override;
  void releaseFrame(std::unique_ptr<webrtc::EncodedImage> frame) REQUIRES(crit_) override;
  void clear() override;

 private:
  int cnt4log_drop_ GUARDED_BY(crit_) = 10;
};

#endif  // CLIPDECK_MEDIAUTIL_FRAMEBUFFERS_H_
