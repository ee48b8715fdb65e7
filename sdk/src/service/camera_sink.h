// The embedded service's end of a published camera: it packetises each
// frame the capturer hands it once (RFC 6184), counts what the publisher
// sends and queues the frame for the room's strand, in due order after the
// service's media delay. Its source calls it one frame at a time.
#ifndef SDK_SERVICE_CAMERA_SINK_H_
#define SDK_SERVICE_CAMERA_SINK_H_

#include <atomic>
#include <memory>
#include <string>

#include "backend/room_session.h"
#include "backend/video_source.h"
#include "rtp/h264_packetizer.h"
#include "service/media_inbox.h"

namespace lumo {

class ServiceRoom;

struct CameraRoute {
  std::shared_ptr<const MediaRoute> route;  // the room, the camera, its queue count
  std::shared_ptr<MediaInbox> inbox;        // of the room's strand
  std::string deviceId;
  uint32_t ssrc = 0;
  bool useDtls = false;
  int delayMs = 0;                     // one-way media delay of the service
  std::shared_ptr<RoomSession> owner;  // the publisher, for its counters
};

class CameraSink : public VideoSink {
 public:
  explicit CameraSink(CameraRoute camera);

  int onFrame(uint32_t timestampMs, const uint8_t* data, size_t size) override;
  void sourceGone() override;

  // Frames held back by the media delay are queued too: one more per ms.
  static constexpr int kMaxQueuedFrames = 64;

 private:
  const CameraRoute camera_;
  MediaCounters& sent_;  // the owner's video counters
  H264Packetizer packetizer_;
  std::unique_ptr<MediaBatch> spare_;  // for the next frame, from the inbox
};

}  // namespace lumo

#endif  // SDK_SERVICE_CAMERA_SINK_H_
