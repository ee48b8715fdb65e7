// FakeVideoCapturer: the source of a published camera. It hands the frames
// it is given to the sink the service attached at publication.
#ifndef SDK_API_VIDEO_CAPTURER_H_
#define SDK_API_VIDEO_CAPTURER_H_

#include <memory>
#include <mutex>

#include "backend/video_source.h"
#include "base/listener_gate.h"
#include "rtc_base/mutex.h"
#include "zarvo/lumo/capturer.h"
#include "zarvo/lumo/engine.h"

namespace lumo {

class VideoCapturerImpl : public zarvo::lumo::FakeVideoCapturer,
                          public VideoSource,
                          public std::enable_shared_from_this<VideoCapturerImpl> {
 public:
  VideoCapturerImpl(Listener* listener, zarvo::lumo::FourCC fourcc, bool screencast);
  // The object of FakeVideoCapturer::Create: it keeps itself until destroy().
  static std::shared_ptr<VideoCapturerImpl> create(Listener* listener, zarvo::lumo::FourCC fourcc,
                                                   bool screencast);

  bool isReady() override;
  int inputCapturedFrame(unsigned long timestampMs, zarvo::lumo::FourCC fourcc, int width,
                         int height, const unsigned char* data, unsigned long length, int rotation,
                         bool keyFrame) override;
  zarvo::lumo::FourCC fourcc() override { return fourcc_; }
  int inputEncodedFrame(unsigned long timestampMs, int width, int height, const unsigned char* data,
                        unsigned long length) override;

  // VideoSource: attach() asks the listener's OnStart; false if it refused
  // or the capturer is destroyed.
  bool attach(std::shared_ptr<VideoSink> sink) override;
  void detach() override;  // OnStop when it was attached
  // Destroy(): no call-back after it returns; the camera is unpublished.
  void destroy();

 private:
  // What every frame touches first, next to the object's start.
  rtc::Mutex mutex_;  // guards sink_ and destroyed_, held while a frame goes to the sink
  std::shared_ptr<VideoSink> sink_ GUARDED_BY(mutex_);
  bool destroyed_ GUARDED_BY(mutex_) = false;  // a publication still on its way must not attach
  const zarvo::lumo::FourCC fourcc_;
  ListenerGate<Listener> gate_;
  std::shared_ptr<VideoCapturerImpl> self_;  // the caller's reference, until Destroy
};

}  // namespace lumo

#endif  // SDK_API_VIDEO_CAPTURER_H_
