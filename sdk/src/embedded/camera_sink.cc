#include "embedded/camera_sink.h"

#include "embedded/service_room.h"
#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

CameraSink::CameraSink(CameraRoute camera)
    : sent_(camera.owner->videoCounters()),
      queued_(*camera.route->queued),
      sequence_(static_cast<uint16_t>(camera.ssrc)),
      clipPackets_(ClipPackets::shared()),
      camera_(std::move(camera)) {}

int CameraSink::onFrame(uint32_t timestampMs, const uint8_t* data, size_t size) {
  // A sink is reached once a frame, its lines mostly cold: what it will
  // touch is asked for at once, and the misses overlap.
  sent_.prefetchSent();
  __builtin_prefetch(camera_.route.get());
  if (spare_) __builtin_prefetch(spare_.get(), 1);
  std::atomic<int>& queued = queued_;
  if (queued.load() >= kMaxQueuedFrames + camera_.delayMs) return kLumoErrMediaQueueFull;
  const uint32_t rtpTimestamp = timestampMs * (kVideoClockHz / 1000);
  const std::shared_ptr<const ClipFramePackets> packets =
      clipPackets_->packetsOf(data, size, rtpTimestamp);
  if (!packets) return kLumoErrInvalidArgument;
  std::unique_ptr<MediaBatch> batch = std::move(spare_);
  if (batch) {
    MediaInbox::reset(*batch);
  } else {
    batch = camera_.inbox->takeBatch();
  }
  ClipPackets::fill(*packets, camera_.ssrc, &sequence_, batch.get());
  // Subscribers that do not look at the bytes are not shown them (the
  // frame is counted the same).
  const CameraDemand& demand = camera_.route->demand;
  batch->hasBytes = demand.wantsBytes.load(std::memory_order_relaxed);
  const Clock::time_point now = Clock::now();
  batch->captureMs = timestampMs;
  batch->sentAtUs =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const size_t overhead = camera_.useDtls ? 10 : 0;
  size_t bytes = 0;
  for (const RtpPacketRef& packet : batch->packets) bytes += packet.size + overhead;
  sent_.addSentPackets(bytes, batch->packets.size());
  if (!demand.taken.load(std::memory_order_relaxed)) {
    spare_ = std::move(batch);  // sent, and taken by no one in the room
    return kLumoOk;
  }
  queued.fetch_add(1);
  MediaItem item;
  item.due = now + std::chrono::milliseconds(camera_.delayMs);
  item.route = camera_.route;
  item.frame = std::move(batch);
  camera_.inbox->push(std::move(item), &spare_);
  return kLumoOk;
}

void CameraSink::sourceGone() {
  std::weak_ptr<ServiceRoom> room = camera_.route->room;
  if (auto live = room.lock()) {
    live->strand()->post([room, deviceId = camera_.deviceId] {
      if (auto stillLive = room.lock()) stillLive->capturerGone(deviceId);
    });
  }
}

}  // namespace lumo
