// The embedded service's end of a published camera: it takes each frame's
// packets (RFC 6184), built once for every publisher of the same frame
// (clip_packets.h), under its own SSRC and sequence numbers, counts what the
// publisher sends and queues the frame for the room's strand, in due order
// after the service's media delay. Its source calls it one frame at a time.
#ifndef SDK_SERVICE_CAMERA_SINK_H_
#define SDK_SERVICE_CAMERA_SINK_H_

#include <atomic>
#include <memory>
#include <string>

#include "backend/room_session.h"
#include "backend/video_source.h"
#include "embedded/clip_packets.h"
#include "embedded/media_inbox.h"

namespace lumo {

class ServiceRoom;

// What every frame needs comes first, on the sink's first cache line.
struct CameraRoute {
  std::shared_ptr<const MediaRoute> route;  // the room, the camera, its queue count
  std::shared_ptr<MediaInbox> inbox;        // of the room's strand
  int delayMs = 0;                          // one-way media delay of the service
  bool useDtls = false;
  uint32_t ssrc = 0;
  std::shared_ptr<RoomSession> owner;  // the publisher, for its counters
  std::string deviceId;
};

class CameraSink : public VideoSink {
 public:
  explicit CameraSink(CameraRoute camera);

  int onFrame(uint32_t timestampMs, const uint8_t* data, size_t size) override;
  void sourceGone() override;

  // Frames held back by the media delay are queued too: one more per ms.
  static constexpr int kMaxQueuedFrames = 64;

 private:
  // In the order a frame uses them: the sink is reached for every frame of
  // every publisher, mostly cold, so its hot part is kept to few lines.
  MediaCounters& sent_;                // the owner's video counters
  std::atomic<int>& queued_;           // the route's count, reached without the route
  uint16_t sequence_;                  // of the next packet
  std::unique_ptr<MediaBatch> spare_;  // for the next frame, from the inbox
  const std::shared_ptr<ClipPackets> clipPackets_;
  const CameraRoute camera_;
};

}  // namespace lumo

#endif  // SDK_SERVICE_CAMERA_SINK_H_
