#include "janus/signaling/keyed_workers.h"

#include <algorithm>
#include <utility>

#include "common/usable_cores.h"

namespace lumo {
namespace janus {

KeyedWorkers::KeyedWorkers(size_t threads)
    : lanes_(std::make_shared<Lanes>()),
      pool_(std::make_shared<WorkerPool>("janus-sig", threads)) {}

KeyedWorkers::~KeyedWorkers() { stop(); }

size_t KeyedWorkers::threadsForSignalling() {
  return std::clamp<size_t>(4 * static_cast<size_t>(usableCores()), 8, 32);
}

bool KeyedWorkers::post(const void* key, std::function<void()> task) {
  {
    rtc::MutexLock lock(&lanes_->mutex);
    if (lanes_->stopping) return false;
    auto& lane = lanes_->queued[key];
    lane.push_back(std::move(task));
    if (lane.size() > 1) return true;  // the lane is handed on when its front is done
  }
  pool_->post([lanes = lanes_, pool = pool_, key] { runFront(lanes, pool, key); });
  return true;
}

void KeyedWorkers::stop() {
  {
    rtc::MutexLock lock(&lanes_->mutex);
    lanes_->stopping = true;
  }
  pool_->stop();
}

void KeyedWorkers::runFront(const std::shared_ptr<Lanes>& lanes,
                            const std::shared_ptr<WorkerPool>& pool, const void* key) {
  std::function<void()> task;
  {
    rtc::MutexLock lock(&lanes->mutex);
    task = std::move(lanes->queued[key].front());  // stays as the lane's front while it runs
  }
  task();
  task = nullptr;  // its captures may free the workers: only lanes and pool are used after
  {
    rtc::MutexLock lock(&lanes->mutex);
    auto it = lanes->queued.find(key);
    it->second.pop_front();
    if (it->second.empty()) {
      lanes->queued.erase(it);
      return;
    }
  }
  // Behind the other lanes' tasks, so that a busy key takes its turn.
  pool->post([lanes, pool, key] { runFront(lanes, pool, key); });
}

}  // namespace janus
}  // namespace lumo
