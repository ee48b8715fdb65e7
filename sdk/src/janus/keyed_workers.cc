/*
 * Runs posted tasks on a fixed set of threads, one at a time for a given key. post queues a task
 * under its key and lists the key in ready; a worker in run takes one task from the front key,
 * runs it unlocked, and lists the key again at the back if more wait, so busy keys take turns. The
 * state is shared with the threads, which lets them finish after the object is gone.
 */
#include "janus/keyed_workers.h"

#include <algorithm>

#include "base/usable_cores.h"

namespace lumo {
namespace janus {

KeyedWorkers::KeyedWorkers(size_t threads) : state_(std::make_shared<State>()) {
  for (size_t i = 0; i < std::max<size_t>(1, threads); ++i) {
    // Captures the state and not this, because a detached thread may outlive the object.
    threads_.emplace_back([state = state_] { run(state); });
    ids_.push_back(threads_.back().get_id());
  }
}

KeyedWorkers::~KeyedWorkers() { stop(); }

// One core gives 8 threads, four give 16, and sixteen would give 64 but are held to 32.
size_t KeyedWorkers::threadsForSignalling() {
  return std::clamp<size_t>(4 * static_cast<size_t>(usableCores()), 8, 32);
}

bool KeyedWorkers::post(const void* key, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return false;
  auto& queue = state_->queued[key];
  queue.push_back(std::move(task));
  // A key with tasks is in ready unless one of its tasks runs.
  if (queue.size() == 1 && !state_->running.count(key)) {
    // Listing a key twice would let two workers run its tasks at once.
    state_->ready.push_back(key);
    state_->wake.notify_one();
  }
  return true;
}

bool KeyedWorkers::onWorkerThread() const {
  const auto self = std::this_thread::get_id();
  return std::find(ids_.begin(), ids_.end(), self) != ids_.end();
}

void KeyedWorkers::stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
  }
  // A thread cannot join itself, so a stop from inside a task detaches instead.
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

void KeyedWorkers::run(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  while (true) {
    state->wake.wait(lock, [&] { return state->stopping || !state->ready.empty(); });
    if (state->ready.empty()) return;  // stopping, nothing left to start
    const void* key = state->ready.front();
    state->ready.pop_front();
    auto& queue = state->queued[key];
    std::function<void()> task = std::move(queue.front());
    queue.pop_front();
    // Marked before unlocking: a post during the task then only queues, and the key is listed
    // again below.
    state->running.insert(key);
    lock.unlock();
    task();
    // Its captures may free the workers themselves: only the state is used after.
    task = nullptr;
    lock.lock();
    state->running.erase(key);
    auto it = state->queued.find(key);
    if (it->second.empty()) {
      state->queued.erase(it);
    } else {
      state->ready.push_back(key);
      state->wake.notify_one();
    }
  }
}

}  // namespace janus
}  // namespace lumo
