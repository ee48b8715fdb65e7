// One thread that runs posted tasks in order: the Janus backend's
// signalling, whose requests block until the server answers.
#ifndef SDK_JANUS_SERIAL_WORKER_H_
#define SDK_JANUS_SERIAL_WORKER_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumo {
namespace janus {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();  // runs what is queued, then stops

  // False once stopping.
  bool post(std::function<void()> task);
  bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Runs the tasks queued so far and stops the thread. From inside a task
  // (the last owner let go there) the thread is left to end by itself.
  void stop();

 private:
  // What the thread works on. The thread holds it too, so that it outlives
  // a worker destroyed by one of its own tasks (the task's captures may hold
  // the last reference to the worker's owner).
  struct Queue {
    std::mutex mutex;  // guards tasks, stopping
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };

  static void run(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SERIAL_WORKER_H_
