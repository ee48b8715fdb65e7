// The media waiting for one strand: the video frames and audio packets of
// the rooms that live on it, in due order. Producers (capturers, on any
// thread) append; an append into an inbox with no drain pending schedules
// one drain task on the strand, which delivers every item that is due and
// schedules itself again for the rest. A burst of media thus costs one task
// and at most one wake-up of the strand, not one per frame or packet.
#ifndef SDK_SERVICE_MEDIA_INBOX_H_
#define SDK_SERVICE_MEDIA_INBOX_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/task_thread.h"
#include "rtp/rtp_packet.h"

namespace lumo {

class ServiceRoom;

// Where an item goes: a room and, for video, the camera; with the room's
// count of media not yet delivered (bounded by the producers).
struct MediaRoute {
  std::weak_ptr<ServiceRoom> room;
  std::string deviceId;  // empty for the room's audio
  std::shared_ptr<std::atomic<int>> queued;
};

// One Opus packet of the process-wide microphone.
struct AudioPacket {
  std::shared_ptr<const std::vector<uint8_t>> opus;
  uint32_t rtpTimestamp = 0;
  int64_t sentAtUs = 0;
};

struct MediaItem {
  Clock::time_point due;
  std::shared_ptr<const MediaRoute> route;
  MediaBatchPtr frame;                       // a video frame, or
  std::shared_ptr<const AudioPacket> audio;  // an audio packet
};

class MediaInbox : public std::enable_shared_from_this<MediaInbox> {
 public:
  explicit MediaInbox(std::shared_ptr<TaskThread> strand);

  // False (the item dropped, its count given back) when the strand has stopped.
  bool push(MediaItem item);

 private:
  void drain();
  // Under mutex_: makes sure a drain runs by due.
  bool scheduleDrain(Clock::time_point due);
  static void deliver(const MediaItem& item);

  const std::shared_ptr<TaskThread> strand_;
  std::mutex mutex_;  // guards items_ and drainDue_
  std::deque<MediaItem> items_;
  Clock::time_point drainDue_ = Clock::time_point::max();  // max: no drain pending
};

}  // namespace lumo

#endif  // SDK_SERVICE_MEDIA_INBOX_H_
