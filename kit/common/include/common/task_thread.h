// A named thread that runs posted tasks in due-time order (FIFO among equal
// times), immediately or after a delay. The task-queue thread of both
// libraries: the SDK's main thread, the workers that carry the rooms and the
// service's signalling strand, and the kit's runnable threads.
#ifndef COMMON_TASK_THREAD_H_
#define COMMON_TASK_THREAD_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumo {

using Clock = std::chrono::steady_clock;
using Task = std::function<void()>;

class TaskThread {
 public:
  // name: the thread's name (the kernel keeps its first 15 characters).
  explicit TaskThread(std::string name);
  ~TaskThread();  // stop()

  void start();
  // Ends the loop after the task in hand, joins the thread (unless called on
  // it) and destroys the tasks still pending without running them.
  void stop();
  // Like stop(), but first runs the tasks that are due by now, in order;
  // tasks due later are destroyed without running. Posts are refused from
  // the call on, also those of the tasks it runs.
  void stopAfterDueTasks();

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
  // What the loop works on. The thread holds it too, so that a TaskThread
  // destroyed by one of its own tasks leaves the loop nothing freed.
  struct State;

  void stopWith(bool runDueTasks);
  static void loop(const std::shared_ptr<State>& state, uint64_t generation);

  const std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace lumo

#endif  // COMMON_TASK_THREAD_H_
