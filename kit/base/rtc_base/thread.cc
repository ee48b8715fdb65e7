#include "rtc_base/thread.h"

#include <chrono>
#include <cstdio>

#include "common/task_thread.h"

namespace rtc {

Thread::Thread() = default;

Thread::~Thread() {
  Stop();
  // Destroyed by its own runnable: the task thread, stopped from itself,
  // lets its loop end on its own.
}

bool Thread::SetName(const std::string& name, const void* obj) {
  if (running()) return false;
  name_ = name;
  if (obj) {
    char buf[32];
    snprintf(buf, sizeof(buf), " %p", obj);
    name_ += buf;
  }
  return true;
}

bool Thread::Start(Runnable* runnable) {
  rtc::MutexLock guard(&join_mutex_);
  if (runnable == nullptr || thread_) return false;
  quitting_.store(false, std::memory_order_release);
  status_->running.store(true, std::memory_order_release);
  thread_ = std::make_unique<lumo::TaskThread>(name_);
  thread_->start();
  thread_->post([this, runnable, status = status_] {
    status->id.store(std::this_thread::get_id(), std::memory_order_release);
    runnable->Run(this);
    status->running.store(false, std::memory_order_release);
  });
  return true;
}

void Thread::Stop() {
  Quit();
  // From its own runnable: only ask (joining itself, or waiting for a Stop
  // that is joining it, would never end).
  if (IsCurrent()) return;
  std::unique_ptr<lumo::TaskThread> thread;
  {
    rtc::MutexLock guard(&join_mutex_);
    thread = std::move(thread_);
    // The body runs even when Stop comes before it started (it then sees
    // IsQuitting); Stop returns once it has returned.
    if (thread) thread->stopAfterDueTasks();
    status_->id.store(std::thread::id(), std::memory_order_release);
  }
}

bool Thread::IsCurrent() const {
  return status_->id.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void Thread::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace rtc
