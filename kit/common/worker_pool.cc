#include "common/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace lumo {

WorkerPool::WorkerPool(std::string namePrefix, size_t threads) : state_(std::make_shared<State>()) {
  const size_t count = std::max<size_t>(1, threads);
  for (size_t i = 0; i < count; ++i) {
    threads_.emplace_back(
        [state = state_, name = namePrefix + std::to_string(i)] { run(state, name); });
    ids_.push_back(threads_.back().get_id());
  }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(std::function<void()> task) {
  // Woken under the lock: the task may destroy the pool as soon as the lock
  // is let go.
  rtc::MutexLock lock(&state_->mutex);
  if (state_->stopping && !onWorkerThread()) return false;
  state_->queue.push_back(std::move(task));
  state_->wake.NotifyOne();
  return true;
}

bool WorkerPool::onWorkerThread() const {
  return std::find(ids_.begin(), ids_.end(), std::this_thread::get_id()) != ids_.end();
}

void WorkerPool::stop() {
  {
    rtc::MutexLock lock(&state_->mutex);
    state_->stopping = true;
  }
  state_->wake.NotifyAll();
  const bool inside = onWorkerThread();
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (inside) {
      t.detach();  // the threads end once the queue is empty
    } else {
      t.join();
    }
  }
}

void WorkerPool::run(const std::shared_ptr<State>& state, const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  rtc::MutexLock lock(&state->mutex);
  while (true) {
    while (!state->stopping && state->queue.empty()) state->wake.Wait(&state->mutex);
    if (state->queue.empty()) return;  // stopping, nothing left to run
    std::function<void()> task = std::move(state->queue.front());
    state->queue.pop_front();
    rtc::MutexUnlock unlocked(&state->mutex);
    task();
    // Its captures may free the pool itself: only the state is used after.
    task = nullptr;
  }
}

}  // namespace lumo
