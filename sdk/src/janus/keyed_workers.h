// A few threads that run posted tasks: those posted with one key one after
// another in posting order, those of different keys at the same time. The
// Janus backend's signalling keys its tasks by room member, so a member
// whose requests wait for a slow answer holds up no one else.
#ifndef SDK_JANUS_KEYED_WORKERS_H_
#define SDK_JANUS_KEYED_WORKERS_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace lumo {
namespace janus {

class KeyedWorkers {
 public:
  explicit KeyedWorkers(size_t threads);
  ~KeyedWorkers();  // stop()

  // False once stopping.
  bool post(const void* key, std::function<void()> task);
  bool onWorkerThread() const;
  // Runs the tasks queued so far, and those they queue for keys already
  // waiting, then ends the threads. From inside a task (the last owner let
  // go there) the threads are left to end by themselves.
  void stop();

  // Threads for signalling: requests mostly wait for the server, so more
  // than the cores the process may use, within limits.
  static size_t threadsForSignalling();

 private:
  // What the threads work on. They hold it too, so that it outlives workers
  // destroyed by one of their own tasks.
  struct State {
    std::mutex mutex;  // guards all below
    std::condition_variable wake;
    std::map<const void*, std::deque<std::function<void()>>> queued;  // keys with tasks
    std::set<const void*> running;                                    // keys whose task runs now
    std::deque<const void*> ready;  // keys with tasks and none running
    bool stopping = false;
  };

  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ids_;  // set once: read while threads_ is being joined
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_KEYED_WORKERS_H_
