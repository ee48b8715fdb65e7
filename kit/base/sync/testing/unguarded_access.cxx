// Must not compile under clang's -Wthread-safety -Werror=thread-safety: a
// guarded member written without its lock and read inside a scope that let
// the lock go. The build's thread-safety check depends on it failing.
#include "rtc_base/mutex.h"

class Box {
 public:
  void Put(int v) { value_ = v; }
  int Take() {
    rtc::MutexLock lock(&mutex_);
    rtc::MutexUnlock unlocked(&mutex_);
    return value_;
  }

 private:
  rtc::Mutex mutex_;
  int value_ GUARDED_BY(mutex_) = 0;
};

int main() {
  Box box;
  box.Put(1);
  return box.Take();
}
