/*
 * Queues timed media for one strand and delivers it there in bursts. Producers append under the
 * mutex, and a producer posts a drain task only when its item is due before any drain already
 * pending. The drain takes the due items off the front, schedules another run for the rest and
 * delivers with the lock released, so a slow room does not hold up producers. Items must arrive in
 * due order, because the drain stops at the first one not yet due. Emptied batches travel back
 * through spent_ to free_.
 */
#include "embedded/media_inbox.h"

#include <utility>

#include "embedded/service_room.h"

namespace lumo {

MediaInbox::MediaInbox(std::shared_ptr<TaskThread> strand) : strand_(std::move(strand)) {}

std::unique_ptr<MediaBatch> MediaInbox::takeBatch() {
  std::unique_ptr<MediaBatch> batch;
  {
    rtc::MutexLock lock(&mutex_);
    if (!free_.empty()) {
      batch = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!batch) return std::make_unique<MediaBatch>();
  reset(*batch);
  return batch;
}

void MediaInbox::reset(MediaBatch& batch) {
  batch.bytes.clear();
  batch.sharedBytes.reset();
  batch.packets.clear();
  batch.keyFrame = false;
  batch.hasBytes = true;
}

bool MediaInbox::push(MediaItem item, std::unique_ptr<MediaBatch>* spare) {
  const Clock::time_point due = item.due;
  {
    rtc::MutexLock lock(&mutex_);
    // The spare still holds its old bytes and packets, as only takeBatch() clears what it hands
    // out; reset() does that for a spare.
    if (spare && !*spare && !free_.empty()) {
      *spare = std::move(free_.back());
      free_.pop_back();
    }
    items_.push_back(std::move(item));
    if (!claimDrain(due)) return true;
  }
  return postDrain(due);
}

bool MediaInbox::pushAudio(MediaItem item, int limit) {
  const Clock::time_point due = item.due;
  {
    rtc::MutexLock lock(&mutex_);
    // With limit 3 a fourth packet is refused while three wait. The count falls when drain() takes
    // the items off, before they are delivered.
    if (audioQueued_ >= limit) return false;
    items_.push_back(std::move(item));
    ++audioQueued_;
    if (!claimDrain(due)) return true;
  }
  return postDrain(due);
}

bool MediaInbox::claimDrain(Clock::time_point due) {
  // A drain pending at or before due will cover this item. With one pending at 50, an item due at
  // 40 claims a second; the later task then just finds less to do.
  if (due >= drainDue_) return false;
  drainDue_ = due;
  return true;
}

// Outside mutex_: the strand it wakes does not find the lock still held by
// the producer. A drain that runs in between only leaves this one less to
// do.
bool MediaInbox::postDrain(Clock::time_point due) {
  if (strand_->postAt([this] { drain(); }, due)) return true;
  // The strand has stopped: nothing waiting will be delivered.
  rtc::MutexLock lock(&mutex_);
  // This drops the items of every producer, not just the caller's, so each room gets its count
  // back.
  for (MediaItem& item : items_) giveBack(item);
  items_.clear();
  audioQueued_ = 0;
  drainDue_ = Clock::time_point::max();
  return false;
}

void MediaInbox::giveBack(const MediaItem& item) {
  // Audio items carry no route and were not counted against a room here.
  if (item.route) item.route->queued->fetch_sub(1);
}

bool MediaInbox::pushAll(std::vector<MediaItem>& items) {
  if (items.empty()) return true;
  // The lock is held from the post to the last append, so a drain that starts at once waits and
  // then finds all the items.
  rtc::MutexLock lock(&mutex_);
  const Clock::time_point due = items.front().due;
  if (due < drainDue_ && !scheduleDrain(due)) {
    for (MediaItem& item : items) giveBack(item);
    items.clear();
    return false;
  }
  for (MediaItem& item : items) items_.push_back(std::move(item));
  items.clear();
  return true;
}

bool MediaInbox::scheduleDrain(Clock::time_point due) {
  if (!strand_->postAt([this] { drain(); }, due)) {
    return false;
  }
  drainDue_ = due;
  return true;
}

void MediaInbox::drain() {
  std::vector<MediaItem>& ready = ready_;
  const Clock::time_point now = Clock::now();
  {
    rtc::MutexLock lock(&mutex_);
    size_t due = 0;
    for (; due < items_.size() && items_[due].due <= now; ++due) {
      if (items_[due].audioRooms) --audioQueued_;
    }
    // With items due at 10, 20 and 30 and now at 20, the first two move to ready and a new drain
    // is set for 30.
    if (due == items_.size()) {
      ready.swap(items_);  // the usual case: everything is due
    } else {
      ready.assign(std::make_move_iterator(items_.begin()),
                   std::make_move_iterator(items_.begin() + static_cast<long>(due)));
      items_.erase(items_.begin(), items_.begin() + static_cast<long>(due));
    }
    // Cleared before rescheduling, so that a later push does not rely on the drain now running.
    drainDue_ = Clock::time_point::max();
    if (!items_.empty() && !scheduleDrain(items_.front().due)) {
      for (MediaItem& item : items_) giveBack(item);
      items_.clear();
      audioQueued_ = 0;
    }
  }
  const int64_t nowUs =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  for (MediaItem& item : ready) {
    deliver(item, nowUs);
    if (item.frame) spent_.push_back(std::move(item.frame));
  }
  ready.clear();
  recycle();
}

// The delivered batches become free again, all in one go.
void MediaInbox::recycle() {
  if (spent_.empty()) return;
  // A free batch holds no frame's shared bytes (let go outside the lock).
  for (auto& batch : spent_) batch->sharedBytes.reset();
  {
    rtc::MutexLock lock(&mutex_);
    for (auto& batch : spent_) {
      if (free_.size() >= kMaxKept) break;
      if (batch->bytes.capacity() <= kMaxKeptBytes) free_.push_back(std::move(batch));
    }
  }
  spent_.clear();  // batches beyond the pool's size are freed outside the lock
}

void MediaInbox::deliver(const MediaItem& item, int64_t nowUs) {
  if (item.audioRooms) return deliverAudio(item, nowUs);
  // Given back before the room is looked up, so the count is right even when the room is gone.
  item.route->queued->fetch_sub(1);
  auto room = item.route->room.lock();
  if (!room) return;
  if (item.frame) room->deliverVideo(item.route->camera, *item.frame, nowUs);
}

void MediaInbox::deliverAudio(const MediaItem& item, int64_t nowUs) {
  const AudioRooms& rooms = *item.audioRooms;
  for (const auto& route : rooms.routes) {
    if (route->queued->load(std::memory_order_relaxed) >= rooms.behindAt) continue;  // behind
    if (auto room = route->room.lock()) room->deliverAudio(*item.audio, nowUs);
  }
}

}  // namespace lumo
