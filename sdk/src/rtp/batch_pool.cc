/*
 * Hands out batches under shared pointers whose deleter returns them to the pool's free list, or
 * deletes them once the pool is gone.
 */
#include "rtp/batch_pool.h"

namespace lumo {

std::shared_ptr<MediaBatch> BatchPool::take() {
  std::unique_ptr<MediaBatch> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      batch = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (batch) {
    batch->bytes.clear();
    batch->packets.clear();
    batch->keyFrame = false;
  } else {
    batch = std::make_unique<MediaBatch>();
  }
  std::weak_ptr<BatchPool> pool = weak_from_this();
  return std::shared_ptr<MediaBatch>(batch.release(), [pool](MediaBatch* done) {
    if (auto live = pool.lock()) {
      live->giveBack(done);
    } else {
      delete done;
    }
  });
}

void BatchPool::giveBack(MediaBatch* batch) {
  std::unique_ptr<MediaBatch> owned(batch);
  std::lock_guard<std::mutex> lock(mutex_);
  // With 16 kept already, owned deletes the batch, and does so after the unlock because it was
  // declared before lock.
  if (free_.size() < kMaxKept) free_.push_back(std::move(owned));
}

}  // namespace lumo
