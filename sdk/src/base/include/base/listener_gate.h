// A listener pointer that the SDK calls through, and the tear-down rule of
// every SDK listener:
// - call() runs the listener outside the gate's lock, so call-backs may call
//   back into the SDK (and detach themselves);
// - after set(nullptr) returns, no call() starts and none is running on
//   another thread: it waits for those, however long they take, so the
//   caller may free the listener at once. The caller must not hold a lock
//   that a call-back may wait for.
// - set(nullptr) made from inside a call-back (on the thread running it)
//   never waits for that call-back.
#ifndef SDK_BASE_LISTENER_GATE_H_
#define SDK_BASE_LISTENER_GATE_H_

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/sdk_log.h"
#include "rtc_base/mutex.h"

namespace lumo {

template <class L>
class ListenerGate {
 public:
  ListenerGate() = default;
  ListenerGate(const ListenerGate&) = delete;
  ListenerGate& operator=(const ListenerGate&) = delete;

  void set(L* listener) EXCLUDES(mutex_) {
    rtc::MutexLock lock(&mutex_);
    listener_ = listener;
    if (listener) return;
    const auto self = std::this_thread::get_id();
    bool warned = false;
    while (!onlyOn(self)) {
      // A call-back that takes this long usually waits for a lock the
      // detaching thread holds: say so once, and go on waiting.
      if (!done_.WaitFor(&mutex_, std::chrono::seconds(5)) && !warned) {
        warned = true;
        LUMO_LOG(kWarning) << "listener " << static_cast<const void*>(this)
                           << ": detach still waits for a call-back running on another thread";
      }
    }
  }

  bool isSet() const EXCLUDES(mutex_) {
    rtc::MutexLock lock(&mutex_);
    return listener_ != nullptr;
  }

  // Calls f(listener) if one is set. Returns whether it was called.
  template <class F>
  bool call(F&& f) EXCLUDES(mutex_) {
    L* listener = nullptr;
    {
      rtc::MutexLock lock(&mutex_);
      if (!listener_) return false;
      listener = listener_;
      inFlight_.push_back(std::this_thread::get_id());
    }
    f(listener);
    {
      rtc::MutexLock lock(&mutex_);
      auto it = std::find(inFlight_.begin(), inFlight_.end(), std::this_thread::get_id());
      if (it != inFlight_.end()) inFlight_.erase(it);
      done_.NotifyAll();
    }
    return true;
  }

 private:
  // No call-back runs now but on thread `self` (the detaching thread's own).
  bool onlyOn(std::thread::id self) const REQUIRES(mutex_) {
    return std::all_of(inFlight_.begin(), inFlight_.end(),
                       [self](std::thread::id id) { return id == self; });
  }

  mutable rtc::Mutex mutex_;
  rtc::ConditionVariable done_;
  L* listener_ GUARDED_BY(mutex_) = nullptr;
  std::vector<std::thread::id> inFlight_ GUARDED_BY(mutex_);  // threads inside a call-back now
};

}  // namespace lumo

#endif  // SDK_BASE_LISTENER_GATE_H_
