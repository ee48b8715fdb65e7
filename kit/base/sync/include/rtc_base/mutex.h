// A non-recursive mutex, its scoped lock and a condition variable that waits
// on it, all known to clang's thread-safety analysis (std::mutex in
// libstdc++ carries no annotations, so members guarded by one go unchecked).
#ifndef KIT_RTC_BASE_MUTEX_H_
#define KIT_RTC_BASE_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "rtc_base/thread_annotations.h"

namespace rtc {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  // Tells the analysis the lock is held where it cannot see it taken (a
  // callback the owner runs under its lock). Checks nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class ConditionVariable;
  std::mutex mutex_;
};

// Holds a Mutex for the life of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// Lets go of a held Mutex for the life of the scope and takes it back at the
// end: for calling out (callbacks, blocking I/O) from inside a locked region.
class SCOPED_CAPABILITY MutexUnlock {
 public:
  explicit MutexUnlock(Mutex* mutex) RELEASE(mutex) : mutex_(mutex) { mutex_->Unlock(); }
  // Ending a scope is a release to the analysis, which undoes what the
  // constructor did: here, takes the lock back.
  ~MutexUnlock() RELEASE() { mutex_->Lock(); }
  MutexUnlock(const MutexUnlock&) = delete;
  MutexUnlock& operator=(const MutexUnlock&) = delete;

 private:
  Mutex* const mutex_;
};

// Waits on a Mutex the caller holds. Waits may wake spuriously: test the
// condition in a loop,
//   MutexLock lock(&mutex_);
//   while (!ready_) ready_cv_.Wait(&mutex_);
// so that the analysis checks the guarded reads, or pass a predicate.
class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

  void Wait(Mutex* mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // the caller's lock goes on holding it
  }
  // Returns false when the deadline passed first.
  template <class Clock, class Duration>
  bool WaitUntil(Mutex* mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    const bool woken = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  template <class Rep, class Period>
  bool WaitFor(Mutex* mutex, const std::chrono::duration<Rep, Period>& timeout) REQUIRES(mutex) {
    return WaitUntil(mutex, std::chrono::steady_clock::now() + timeout);
  }

  // Predicate forms. The analysis cannot follow the lock into the predicate:
  // annotate a lambda that reads guarded members with REQUIRES(mutex_).
  template <class Predicate>
  void Wait(Mutex* mutex, Predicate ready) REQUIRES(mutex) {
    while (!CallHeld(ready)) Wait(mutex);
  }
  // Returns the predicate's last value: false when the deadline passed first.
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(Mutex* mutex, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate ready) REQUIRES(mutex) {
    while (!CallHeld(ready)) {
      if (!WaitUntil(mutex, deadline)) return CallHeld(ready);
    }
    return true;
  }
  template <class Rep, class Period, class Predicate>
  bool WaitFor(Mutex* mutex, const std::chrono::duration<Rep, Period>& timeout, Predicate ready)
      REQUIRES(mutex) {
    return WaitUntil(mutex, std::chrono::steady_clock::now() + timeout, ready);
  }

 private:
  // Called with the waiter's Mutex held; the analysis knows it only by the
  // caller's REQUIRES, under another name.
  template <class Predicate>
  static bool CallHeld(Predicate& ready) NO_THREAD_SAFETY_ANALYSIS {
    return ready();
  }

  std::condition_variable cv_;
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_MUTEX_H_
