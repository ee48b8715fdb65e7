// The lock of a software codec and the thread running the codec under it.
// The codec hands its output to the transports from inside Encode/Decode,
// with the lock held; a transport may call the codec's settings back on that
// same thread (a new bit rate, its statistics). Such a call finds the lock
// held by its own thread and goes on without taking it again; any other
// thread waits for the lock.
//
//   CodecLock lock(&codec_crit_);            // every locked entry point
//   CodecLock::Running running(&codec_crit_);  // around the codec's Encode/Decode
#ifndef CLIPDECK_MEDIAUTIL_CODEC_LOCK_H_
#define CLIPDECK_MEDIAUTIL_CODEC_LOCK_H_

#include <atomic>
#include <thread>

#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

class CAPABILITY("mutex") CodecMutex {
 public:
  CodecMutex() = default;
  CodecMutex(const CodecMutex&) = delete;
  CodecMutex& operator=(const CodecMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.Lock(); }
  void Unlock() RELEASE() { mutex_.Unlock(); }
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

  // Whether the calling thread runs the codec with this lock held.
  bool heldByCodecRun() const { return runner_.load() == std::this_thread::get_id(); }

 private:
  friend class CodecLock;
  rtc::Mutex mutex_;
  std::atomic<std::thread::id> runner_{};
};

// Holds a CodecMutex for the scope, unless the calling thread is running
// the codec under it (a transport calling back from a delivery).
class SCOPED_CAPABILITY CodecLock {
 public:
  // The analysis sees the lock taken; at run time it is taken only when
  // this thread does not hold it already.
  explicit CodecLock(CodecMutex* mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS
      : mutex_(mutex->heldByCodecRun() ? nullptr : mutex) {
    if (mutex_) mutex_->Lock();
  }
  ~CodecLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (mutex_) mutex_->Unlock();
  }
  CodecLock(const CodecLock&) = delete;
  CodecLock& operator=(const CodecLock&) = delete;

  // Marks the calling thread as the one running the codec for the scope.
  // Only the thread holding the lock sets it, so only that thread can find
  // its own id there.
  class Running {
   public:
    explicit Running(CodecMutex* mutex) REQUIRES(mutex)
        : mutex_(mutex), outer_(mutex->runner_.exchange(std::this_thread::get_id())) {}
    ~Running() { mutex_->runner_.store(outer_); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    CodecMutex* const mutex_;
    const std::thread::id outer_;
  };

 private:
  CodecMutex* const mutex_;
};

#endif  // CLIPDECK_MEDIAUTIL_CODEC_LOCK_H_
