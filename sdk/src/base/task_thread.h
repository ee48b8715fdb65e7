// A thread that runs tasks in due-time order (FIFO among equal times).
// The building block of every SDK thread: the main thread, the workers that
// carry the rooms, and the service's signalling strand.
#ifndef SDK_BASE_TASK_THREAD_H_
#define SDK_BASE_TASK_THREAD_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace lumo {

using Clock = std::chrono::steady_clock;
using Task = std::function<void()>;

class TaskThread {
 public:
  explicit TaskThread(std::string name);
  ~TaskThread();  // stop()

  void start();
  // Ends the loop, joins the thread (unless called on it) and destroys the
  // tasks still pending without running them.
  void stop();

  // False (task destroyed) when the thread is not running.
  bool post(Task task, unsigned int delayMs = 0);
  bool postAt(Task task, Clock::time_point due);

  bool isRunning() const;
  bool isCurrent() const;
  const std::string& name() const { return name_; }
  size_t pendingTasks() const;

  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

 private:
  struct Entry {
    Clock::time_point due;
    uint64_t seq;
    Task task;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };

  void loop(uint64_t generation);

  const std::string name_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
  uint64_t nextSeq_ = 0;
  bool running_ = false;
  // While the loop sleeps: until when (max: no task). Posting wakes it only
  // for a task due more than kWakeSlack earlier. A loop that was posted to
  // while it ran tasks (a burst) naps briefly before sleeping until its
  // next task, so the burst is run in a few batches instead of one wake-up
  // per post; after a lone post it sleeps until its next task at once.
  bool sleeping_ = false;
  Clock::time_point sleepingUntil_;
  bool postedWhileAwake_ = false;
  uint64_t generation_ = 0;  // a restarted thread's old loop ends
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace lumo

#endif  // SDK_BASE_TASK_THREAD_H_
