// Must compile cleanly under clang's -Wthread-safety -Werror=thread-safety:
// every guarded access is under the lock, including predicates and a scope
// that lets the lock go and takes it back.
#include <chrono>

#include "rtc_base/mutex.h"

class Box {
 public:
  void Put(int v) {
    rtc::MutexLock lock(&mutex_);
    value_ = v;
    ready_ = true;
    ready_cv_.NotifyAll();
  }
  int Take() {
    rtc::MutexLock lock(&mutex_);
    while (!ready_) ready_cv_.Wait(&mutex_);
    ready_cv_.WaitFor(&mutex_, std::chrono::milliseconds(1),
                      [this]() REQUIRES(mutex_) { return ready_; });
    { rtc::MutexUnlock unlocked(&mutex_); }
    return ValueLocked();
  }

 private:
  int ValueLocked() REQUIRES(mutex_) { return value_; }

  rtc::Mutex mutex_;
  rtc::ConditionVariable ready_cv_;
  int value_ GUARDED_BY(mutex_) = 0;
  bool ready_ GUARDED_BY(mutex_) = false;
};

int main() {
  Box box;
  box.Put(0);
  return box.Take();
}
