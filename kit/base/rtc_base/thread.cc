#include "rtc_base/thread.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>

namespace rtc {

Thread::~Thread() {
  Stop();
  // Destroyed by its own runnable: nothing can join it any more.
  if (thread_.joinable()) thread_.detach();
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
  std::lock_guard<std::mutex> guard(join_mutex_);
  if (runnable == nullptr || thread_.joinable()) return false;
  quitting_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this, runnable] {
    id_.store(std::this_thread::get_id(), std::memory_order_release);
    // The kernel keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    runnable->Run(this);
    running_.store(false, std::memory_order_release);
  });
  return true;
}

void Thread::Stop() {
  Quit();
  // From its own runnable: only ask (joining itself, or waiting for a Stop
  // that is joining it, would never end).
  if (IsCurrent()) return;
  std::lock_guard<std::mutex> guard(join_mutex_);
  if (thread_.joinable()) thread_.join();
  id_.store(std::thread::id(), std::memory_order_release);
}

bool Thread::IsCurrent() const {
  return id_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void Thread::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace rtc
