// FakeVideoCapturer: packetises the frames it is given and hands them to the
// strand of the room where its camera is published.
#ifndef SDK_API_VIDEO_CAPTURER_H_
#define SDK_API_VIDEO_CAPTURER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/listener_gate.h"
#include "base/media_counters.h"
#include "base/task_thread.h"
#include "rtp/batch_pool.h"
#include "rtp/h264_packetizer.h"
#include "zarvo/lumo/capturer.h"
#include "zarvo/lumo/engine.h"

namespace lumo {

class ServiceRoom;

// Where a published camera's packets go.
struct CameraChannel {
  std::weak_ptr<ServiceRoom> room;
  std::shared_ptr<TaskThread> strand;
  std::string deviceId;
  uint32_t ssrc = 0;
  bool useDtls = false;
  int delayMs = 0;                           // one-way media delay of the service
  MediaCounters* senderCounters = nullptr;   // of the publishing handle, kept alive by owner
  std::shared_ptr<void> owner;               // keeps the counters' handle alive
  std::shared_ptr<std::atomic<int>> queued;  // media tasks of the room not yet run
};

class VideoCapturerImpl : public zarvo::lumo::FakeVideoCapturer,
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

  // Strand side. attach() asks the listener's OnStart; false if it refused.
  bool attach(CameraChannel channel);
  void detach();  // OnStop when it was attached
  bool isAttachedTo(const std::string& deviceId);
  // Destroy(): no call-back after it returns; the camera is unpublished.
  void destroy();

  static constexpr int kMaxQueuedFrames = 64;

 private:
  ListenerGate<Listener> gate_{zarvo::lumo::kListenerDetachWaitMs};
  const zarvo::lumo::FourCC fourcc_;
  std::mutex mutex_;  // guards channel_, packetizer_ and destroyed_
  std::shared_ptr<CameraChannel> channel_;
  bool destroyed_ = false;  // a publication still on its way must not attach
  std::unique_ptr<H264Packetizer> packetizer_;
  const std::shared_ptr<BatchPool> pool_ = std::make_shared<BatchPool>();
  std::shared_ptr<VideoCapturerImpl> self_;  // the caller's reference, until Destroy
};

}  // namespace lumo

#endif  // SDK_API_VIDEO_CAPTURER_H_
