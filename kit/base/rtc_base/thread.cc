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
    snprintf(buf, sizeof(buf), " 0x%p", obj);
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
    // The kernel keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    runnable->Run(this);
    running_.store(false, std::memory_order_release);
  });
  return true;
}

void Thread::Stop() {
  std::lock_guard<std::mutex> guard(join_mutex_);
  Quit();
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

bool Thread::IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

void Thread::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace rtc
