// One thread that runs posted tasks in order: the Janus backend's
// signalling, whose requests block until the server answers.
#ifndef SDK_JANUS_SERIAL_WORKER_H_
#define SDK_JANUS_SERIAL_WORKER_H_

#include <condition_variable>
#include <deque>
#include <functional>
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
  // Runs the tasks queued so far and stops the thread (not from the worker).
  void stop();

 private:
  void run();

  std::mutex mutex_;  // guards tasks_, stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SERIAL_WORKER_H_
