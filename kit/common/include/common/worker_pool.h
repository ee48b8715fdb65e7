// A fixed number of named threads that run posted tasks from one queue, in
// posting order as threads come free (tasks of one pool may run at the same
// time). The worker pool of both libraries; a layer that needs some tasks
// run one after another keys them (see the Janus signalling's KeyedWorkers).
#ifndef COMMON_WORKER_POOL_H_
#define COMMON_WORKER_POOL_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtc_base/mutex.h"

namespace lumo {

class WorkerPool {
 public:
  // threads (at least 1) named namePrefix and their number from 0.
  WorkerPool(std::string namePrefix, size_t threads);
  ~WorkerPool();  // stop()

  // False (task destroyed) once stopping, unless posted from one of the
  // pool's own threads: a task may still hand work on while the pool drains.
  bool post(std::function<void()> task);
  bool onWorkerThread() const;
  size_t threadCount() const { return ids_.size(); }
  // Runs every task queued, and those the pool's tasks post meanwhile, then
  // ends the threads. From inside a task (the last owner let go there) the
  // threads are left to end by themselves.
  void stop();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  // What the threads work on. They hold it too, so that it outlives a pool
  // destroyed by one of its own tasks.
  struct State {
    rtc::Mutex mutex;
    rtc::ConditionVariable wake;
    std::deque<std::function<void()>> queue GUARDED_BY(mutex);
    bool stopping GUARDED_BY(mutex) = false;
  };

  static void run(const std::shared_ptr<State>& state, const std::string& name);

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ids_;  // set once: read while threads_ is being joined
};

}  // namespace lumo

#endif  // COMMON_WORKER_POOL_H_
