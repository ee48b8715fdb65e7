// Runs one task on a thread of its own; the destructor waits for it.
#ifndef CLIPDECK_SDK_PLAYER_ASYNC_TASK_THREAD_H_
#define CLIPDECK_SDK_PLAYER_ASYNC_TASK_THREAD_H_

#include <functional>
#include <memory>

#include "rtc_base/thread.h"

class AsyncTaskThread : public rtc::Runnable {
 public:
  typedef std::function<void()> TaskFuncType;

  // Starts the thread "task:<index>" running atask.
  explicit AsyncTaskThread(TaskFuncType atask);
  ~AsyncTaskThread() override;

  void Run(rtc::Thread* thread) override;

 private:
  const int index_;
  TaskFuncType atask_;
  std::unique_ptr<rtc::Thread> worker_;
};

#endif  // CLIPDECK_SDK_PLAYER_ASYNC_TASK_THREAD_H_
