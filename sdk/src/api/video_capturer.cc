/*
 * Passes H.264 frames from the application straight to the sink that a publication attached, and
 * tells the listener when to start and stop. attach() sets the sink, the input calls use it, and
 * detach() or destroy() takes it away, all under mutex_. The listener is called through gate_ and
 * outside mutex_, so a call-back may use the capturer again.
 */
#include "api/video_capturer.h"

#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

VideoCapturerImpl::VideoCapturerImpl(Listener* listener, FourCC fourcc, bool /*screencast*/)
    : fourcc_(fourcc) {
  gate_.set(listener);
}

bool VideoCapturerImpl::isReady() {
  rtc::MutexLock lock(&mutex_);
  return sink_ != nullptr;
}

int VideoCapturerImpl::inputCapturedFrame(unsigned long timestampMs, FourCC fourcc, int width,
                                          int height, const unsigned char* data,
                                          unsigned long length, int /*rotation*/,
                                          bool /*keyFrame*/) {
  if (fourcc == kFourccH264) return inputEncodedFrame(timestampMs, width, height, data, length);
  return kLumoErrFormatNotSupported;  // no video encoder in the embedded service
}

int VideoCapturerImpl::inputEncodedFrame(unsigned long timestampMs, int /*width*/, int /*height*/,
                                         const unsigned char* data, unsigned long length) {
  if (!data || length == 0) return kLumoErrInvalidArgument;
  // Under the lock: frames reach the sink one at a time and in order, and
  // never after detach() has returned.
  rtc::MutexLock lock(&mutex_);
  if (!sink_) return kLumoErrCapturerNotReady;
  return sink_->onFrame(static_cast<uint32_t>(timestampMs), data, length);
}

bool VideoCapturerImpl::attach(std::shared_ptr<VideoSink> sink) {
  bool started = true;
  // Frames fed from inside a first OnStart get kLumoErrCapturerNotReady, because sink_ is set only
  // after it agrees.
  gate_.call([&](Listener* l) { started = l->OnStart(); });
  if (!started) return false;
  rtc::MutexLock lock(&mutex_);
  // destroy() can run between OnStart and this lock; a sink stored after it would never hear
  // sourceGone().
  if (destroyed_) return false;
  sink_ = std::move(sink);
  return true;
}

void VideoCapturerImpl::detach() {
  bool wasAttached = false;
  {
    rtc::MutexLock lock(&mutex_);
    wasAttached = sink_ != nullptr;
    sink_.reset();
  }
  // A repeated detach() finds no sink, so OnStop is not called twice for one attachment.
  if (wasAttached) gate_.call([](Listener* l) { l->OnStop(); });
}

void VideoCapturerImpl::destroy() {
  // The gate is emptied first, so a detach() that follows no longer reaches the listener.
  gate_.set(nullptr);
  std::shared_ptr<VideoSink> sink;
  {
    rtc::MutexLock lock(&mutex_);
    destroyed_ = true;
    // Moved out so that sourceGone() runs without mutex_ held and may call detach().
    sink = std::move(sink_);
  }
  if (sink) sink->sourceGone();
  self_.reset();  // may free this object
}

std::shared_ptr<VideoCapturerImpl> VideoCapturerImpl::create(Listener* listener, FourCC fourcc,
                                                             bool screencast) {
  auto capturer = std::make_shared<VideoCapturerImpl>(listener, fourcc, screencast);
  // Create() hands out a raw pointer, so this self-reference is what keeps the object alive.
  capturer->self_ = capturer;
  return capturer;
}

}  // namespace lumo

namespace zarvo {
namespace lumo {

FakeVideoCapturer* FakeVideoCapturer::Create(Listener* listener, FourCC fourcc, bool screencast) {
  return ::lumo::VideoCapturerImpl::create(listener, fourcc, screencast).get();
}

void FakeVideoCapturer::Destroy(FakeVideoCapturer* capturer) {
  if (capturer) static_cast<::lumo::VideoCapturerImpl*>(capturer)->destroy();
}

}  // namespace lumo
}  // namespace zarvo
