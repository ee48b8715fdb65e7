/*
 * Checks that a condition wait ends on a notify or a timeout, and that MutexUnlock frees the lock
 * for its scope and then takes it back.
 */
#include "rtc_base/mutex.h"

#include <chrono>
#include <thread>

#include "gtest/gtest.h"

namespace {

using std::chrono::milliseconds;

class Flag {
 public:
  void Raise() {
    rtc::MutexLock lock(&mutex_);
    raised_ = true;
    raised_cv_.NotifyAll();
  }
  bool WaitRaised(milliseconds timeout) {
    rtc::MutexLock lock(&mutex_);
    // The predicate is tested before waiting, so a Raise that came first is not missed.
    return raised_cv_.WaitFor(&mutex_, timeout, [this]() REQUIRES(mutex_) { return raised_; });
  }
  rtc::Mutex& mutex() { return mutex_; }

 private:
  rtc::Mutex mutex_;
  rtc::ConditionVariable raised_cv_;
  bool raised_ GUARDED_BY(mutex_) = false;
};

TEST(MutexThreadTest, WaitWakesOnNotifyAndTimesOutWithout) {
  Flag flag;
  EXPECT_FALSE(flag.WaitRaised(milliseconds(20)));
  std::thread raiser([&] { flag.Raise(); });
  // The long limit matters only on failure; normally the notify ends the wait early.
  EXPECT_TRUE(flag.WaitRaised(milliseconds(60000)));
  raiser.join();
  EXPECT_TRUE(flag.WaitRaised(milliseconds(0)));  // already true: no wait
}

TEST(MutexThreadTest, UnlockScopeLetsAnotherThreadInAndRelocks) {
  rtc::Mutex mutex;
  rtc::MutexLock lock(&mutex);
  {
    rtc::MutexUnlock unlocked(&mutex);
    std::thread other([&] {
      rtc::MutexLock inner(&mutex);  // would block forever if still held
    });
    other.join();
  }
  bool held_again = true;
  // Probes from a second thread because try_lock on a std::mutex the calling thread already owns
  // is undefined.
  std::thread probe([&] {
    if (mutex.TryLock()) {
      held_again = false;
      mutex.Unlock();
    }
  });
  probe.join();
  EXPECT_TRUE(held_again);
}

}  // namespace
