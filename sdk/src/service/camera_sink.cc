/*
 * Turns each frame of a camera into a batch of RTP packets and pushes it to the inbox of the
 * room's strand, due after the service's delay. The queue count shared through the route limits
 * how much may wait: it is raised here for each frame pushed. The end of the source is reported to
 * the room on the room's own strand.
 */
#include "service/camera_sink.h"

#include "service/service_room.h"
#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

CameraSink::CameraSink(CameraRoute camera)
    : sent_(camera.owner->videoCounters()),
      queued_(*camera.route->queued),
      packetizer_(camera.ssrc, static_cast<uint16_t>(camera.ssrc)),
      camera_(std::move(camera)) {}

int CameraSink::onFrame(uint32_t timestampMs, const uint8_t* data, size_t size) {
  // A sink is reached once a frame, its lines mostly cold: what it will
  // touch is asked for at once, and the misses overlap.
  sent_.prefetchSent();
  __builtin_prefetch(camera_.route.get());
  if (spare_) __builtin_prefetch(spare_.get(), 1);
  std::atomic<int>& queued = queued_;
  // With a delay of 100 ms the limit is 64 + 100 = 164 frames. A refused frame never reaches the
  // packetizer or the sent counters.
  if (queued.load() >= kMaxQueuedFrames + camera_.delayMs) return kLumoErrMediaQueueFull;
  std::unique_ptr<MediaBatch> batch = std::move(spare_);
  if (batch) {
    MediaInbox::reset(*batch);
  } else {
    batch = camera_.inbox->takeBatch();
  }
  const uint32_t rtpTimestamp = timestampMs * (kVideoClockHz / 1000);
  // When no subscriber looks at the bytes, frames are only laid out in
  // packets, not copied.
  const bool laidOut = camera_.route->wantsBytes.load(std::memory_order_relaxed)
                           ? packetizer_.packetize(data, size, rtpTimestamp, batch.get())
                           : packetizer_.layOut(data, size, rtpTimestamp, batch.get());
  if (!laidOut) {
    // The unused batch is kept for the next frame; nothing has been counted or queued yet.
    spare_ = std::move(batch);
    return kLumoErrInvalidArgument;
  }
  const Clock::time_point now = Clock::now();
  batch->captureMs = timestampMs;
  batch->sentAtUs =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const size_t overhead = camera_.useDtls ? 10 : 0;
  size_t bytes = 0;
  // The overhead is per packet: three packets of 1000 bytes count as 3030 with DTLS.
  for (const RtpPacketRef& packet : batch->packets) bytes += packet.size + overhead;
  sent_.addSentPackets(bytes, batch->packets.size());
  // Raised before the push, because the strand may deliver the item and lower the count at once.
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
    // The task holds the room weakly, so waiting on the strand does not keep it alive.
    live->strand()->post([room, deviceId = camera_.deviceId] {
      if (auto stillLive = room.lock()) stillLive->capturerGone(deviceId);
    });
  }
}

}  // namespace lumo
