// The media waiting for one strand: the video frames and audio packets of
// the rooms that live on it, in due order. Producers (capturers, on any
// thread) append; an append into an inbox with no drain pending schedules
// one drain task on the strand, which delivers every item that is due and
// schedules itself again for the rest. A burst of media thus costs one task
// and at most one wake-up of the strand, not one per frame or packet.
// The inbox also recycles the frames' batches: a delivered batch is taken
// again by the next frame, with its buffers' capacity (and most likely
// still in the cache), so steady media allocates nothing.
#ifndef SDK_SERVICE_MEDIA_INBOX_H_
#define SDK_SERVICE_MEDIA_INBOX_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/task_thread.h"
#include "rtc_base/mutex.h"
#include "rtp/rtp_packet.h"

namespace lumo {

class ServiceRoom;

// What a camera's frames are wanted for, as the room last knew it (the room
// sets it, the publisher reads it).
struct CameraDemand {
  // Whether a subscriber (or the mixer's tap) looks at the frames' bytes.
  std::atomic<bool> wantsBytes{false};
  // Whether anything in the room takes the frames: without, the publisher
  // counts each frame sent and does not wake the room's thread for it.
  std::atomic<bool> taken{true};
};

// Where an item goes: a room and, for video, the camera; with the room's
// count of media not yet delivered (bounded by the producers).
struct MediaRoute {
  MediaRoute(std::weak_ptr<ServiceRoom> room, uint64_t camera,
             std::shared_ptr<std::atomic<int>> queued)
      : room(std::move(room)), camera(camera), queued(std::move(queued)) {}

  const std::weak_ptr<ServiceRoom> room;
  const uint64_t camera;  // the room's number of the camera; 0 for the room's audio
  const std::shared_ptr<std::atomic<int>> queued;
  // A camera's. Here, next to what the publisher touches for every frame
  // anyway.
  mutable CameraDemand demand;
};

// One Opus packet of the process-wide microphone.
struct AudioPacket {
  std::shared_ptr<const std::vector<uint8_t>> opus;
  uint32_t rtpTimestamp = 0;
  int64_t sentAtUs = 0;
};

// The rooms of one strand that take the microphone's packets: one item
// carries a packet to all of them. Immutable; rebuilt when they change.
struct AudioRooms {
  std::vector<std::shared_ptr<const MediaRoute>> routes;
  // A room with this much media queued is behind: it skips the packet.
  int behindAt = 0;
};

struct MediaItem {
  Clock::time_point due;
  std::shared_ptr<const MediaRoute> route;       // a video frame's
  std::unique_ptr<MediaBatch> frame;             // a video frame, or
  std::shared_ptr<const AudioPacket> audio;      // an audio packet
  std::shared_ptr<const AudioRooms> audioRooms;  // for all of these rooms
};

// Lives as long as its strand's tasks may run (the worker pool keeps both
// to the end of the process).
class MediaInbox {
 public:
  explicit MediaInbox(std::shared_ptr<TaskThread> strand);

  // An empty batch for the next frame (buffers keep their capacity).
  std::unique_ptr<MediaBatch> takeBatch();
  // False (the item dropped, its count given back) when the strand has
  // stopped; then the items still waiting are dropped too.
  // With spare, also hands out a free batch for the producer's next frame
  // (under the same lock).
  bool push(MediaItem item, std::unique_ptr<MediaBatch>* spare = nullptr);
  // Empties a batch for reuse (its buffers keep their capacity).
  static void reset(MediaBatch& batch);
  // All items (in due order) at once; false when they were dropped.
  bool pushAll(std::vector<MediaItem>& items);
  // An audio item; false (dropped) when the strand has stopped or already
  // has limit audio items waiting (it is behind).
  bool pushAudio(MediaItem item, int limit);

 private:
  void drain();
  // Makes sure a drain runs by due.
  bool scheduleDrain(Clock::time_point due) REQUIRES(mutex_);
  // True when a drain by due must be posted (the caller then calls
  // postDrain after letting go of the lock).
  bool claimDrain(Clock::time_point due) REQUIRES(mutex_);
  // False when the strand has stopped: then everything waiting is dropped.
  bool postDrain(Clock::time_point due) EXCLUDES(mutex_);
  static void deliver(const MediaItem& item, int64_t nowUs);
  static void deliverAudio(const MediaItem& item, int64_t nowUs);
  // Under mutex_: an item leaves the queue undelivered.
  void giveBack(const MediaItem& item);
  void recycle();

  const std::shared_ptr<TaskThread> strand_;
  // Enough for a burst of every camera of a large run; a batch grown by an
  // unusually large frame is not kept.
  static constexpr size_t kMaxKept = 4096;
  static constexpr size_t kMaxKeptBytes = 256 * 1024;

  rtc::Mutex mutex_;  // guards items_, free_, audioQueued_ and drainDue_
  std::vector<MediaItem> items_ GUARDED_BY(mutex_);  // in due order
  int audioQueued_ GUARDED_BY(mutex_) = 0;           // audio items in items_
  std::vector<std::unique_ptr<MediaBatch>> free_ GUARDED_BY(mutex_);
  // The drain's, reused (strand only).
  std::vector<MediaItem> ready_;
  std::vector<std::unique_ptr<MediaBatch>> spent_;
  Clock::time_point drainDue_ GUARDED_BY(mutex_) =
      Clock::time_point::max();  // max: no drain pending
};

}  // namespace lumo

#endif  // SDK_SERVICE_MEDIA_INBOX_H_
