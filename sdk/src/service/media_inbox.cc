/*
 * Holds media until it is due and delivers it on the strand. push() and drain() share the queue
 * and the pending drain time under one mutex, while delivery runs outside it.
 */
#include "service/media_inbox.h"

#include <utility>

#include "service/service_room.h"

namespace lumo {

MediaInbox::MediaInbox(std::shared_ptr<TaskThread> strand) : strand_(std::move(strand)) {}

bool MediaInbox::push(MediaItem item) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point due = item.due;
  items_.push_back(std::move(item));
  // A pending drain that is no later than this item will pick it up or reschedule for it.
  if (due >= drainDue_ || scheduleDrain(due)) return true;
  // The lock has been held since the append, so the last item is still this one.
  MediaItem dropped = std::move(items_.back());
  items_.pop_back();
  dropped.route->queued->fetch_sub(1);
  return false;
}

bool MediaInbox::scheduleDrain(Clock::time_point due) {
  std::weak_ptr<MediaInbox> weak = weak_from_this();
  if (!strand_->postAt(
          [weak] {
            if (auto inbox = weak.lock()) inbox->drain();
          },
          due)) {
    return false;
  }
  drainDue_ = due;
  return true;
}

void MediaInbox::drain() {
  std::vector<MediaItem> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    while (!items_.empty() && items_.front().due <= now) {
      ready.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    // Cleared first, so that push() schedules anew if nothing is left waiting.
    drainDue_ = Clock::time_point::max();
    if (!items_.empty() && !scheduleDrain(items_.front().due)) {
      for (MediaItem& item : items_) item.route->queued->fetch_sub(1);
      items_.clear();
    }
  }
  for (const MediaItem& item : ready) deliver(item);
}

void MediaInbox::deliver(const MediaItem& item) {
  // Lowered before the room is looked up, so the count falls even when the room is gone.
  item.route->queued->fetch_sub(1);
  auto room = item.route->room.lock();
  if (!room) return;
  if (item.frame) {
    room->deliverVideo(item.route->deviceId, item.frame);
  } else if (item.audio) {
    room->deliverAudio(*item.audio);
  }
}

}  // namespace lumo
