// A named thread that runs a runnable object once; Stop asks it to quit and
// joins it. Runs on the task-queue thread both libraries share.
#ifndef KIT_RTC_BASE_THREAD_H_
#define KIT_RTC_BASE_THREAD_H_

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

namespace lumo {
class TaskThread;
}

namespace rtc {

class Thread;

class Runnable {
 public:
  virtual ~Runnable() = default;
  // The thread's body; returns when the work is done or the thread is asked
  // to quit (see Thread::IsQuitting).
  virtual void Run(Thread* thread) = 0;
};

class Thread {
 public:
  Thread();
  ~Thread();  // stops and joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Sets the name before Start; obj, when given, is appended as an address to
  // keep names of many instances apart. Fails once the thread runs.
  bool SetName(const std::string& name, const void* obj);
  const std::string& name() const { return name_; }

  // Starts the thread running runnable->Run(this). Fails when already started
  // or runnable is null.
  bool Start(Runnable* runnable);
  // Asks the runnable to quit, then waits for it to return. Safe to call more
  // than once and from several threads; a no-op from the thread itself.
  void Stop();
  void Quit() { quitting_.store(true, std::memory_order_release); }
  bool IsQuitting() const { return quitting_.load(std::memory_order_acquire); }
  bool IsCurrent() const;
  bool running() const { return status_->running.load(std::memory_order_acquire); }

  static void SleepMs(int ms);

 private:
  // What the running body sets: shared with it, so that a thread destroyed
  // by its own runnable leaves the body nothing freed.
  struct Status {
    std::atomic<std::thread::id> id{};  // of the running thread, for IsCurrent
    std::atomic<bool> running{false};
  };

  std::string name_;
  rtc::Mutex join_mutex_;  // serialises Start and Stop
  std::unique_ptr<lumo::TaskThread> thread_ GUARDED_BY(join_mutex_);
  std::shared_ptr<Status> status_ = std::make_shared<Status>();
  std::atomic<bool> quitting_{false};
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_THREAD_H_
