// Lanes on a worker pool: tasks posted with one key run one after another
// in posting order, those of different keys at the same time. The Janus
// backend's signalling keys its tasks by room member, so a member whose
// requests wait for a slow answer holds up no one else.
#ifndef SDK_JANUS_KEYED_WORKERS_H_
#define SDK_JANUS_KEYED_WORKERS_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "common/worker_pool.h"
#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {

class KeyedWorkers {
 public:
  explicit KeyedWorkers(size_t threads);
  ~KeyedWorkers();  // stop()

  // False once stopping.
  bool post(const void* key, std::function<void()> task);
  bool onWorkerThread() const { return pool_->onWorkerThread(); }
  // Runs the tasks queued so far, and those they queue for keys already
  // waiting, then ends the threads. From inside a task (the last owner let
  // go there) the threads are left to end by themselves.
  void stop();

  // Threads for signalling: requests mostly wait for the server, so more
  // than the cores the process may use, within limits.
  static size_t threadsForSignalling();

 private:
  // The keys' queues. The pool's tasks hold it and the pool, so that both
  // outlive workers destroyed by one of their own tasks.
  struct Lanes {
    rtc::Mutex mutex;  // guards all below
    // Keys with tasks; the front of each is the task that runs or is next.
    std::map<const void*, std::deque<std::function<void()>>> queued GUARDED_BY(mutex);
    bool stopping GUARDED_BY(mutex) = false;
  };

  // Runs the front task of key's lane, then hands the lane on to the pool
  // again while it has tasks.
  static void runFront(const std::shared_ptr<Lanes>& lanes, const std::shared_ptr<WorkerPool>& pool,
                       const void* key);

  std::shared_ptr<Lanes> lanes_;
  std::shared_ptr<WorkerPool> pool_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_KEYED_WORKERS_H_
