// A listener pointer that the SDK calls through, and the tear-down rule of
// every SDK listener:
// - call() runs the listener outside the gate's lock, so call-backs may call
//   back into the SDK (and detach themselves);
// - after set(nullptr) returns, no call() starts;
// - set(nullptr) waits for calls in flight on other threads, but at most
//   waitMs: a call-back blocked that long is taken to wait for a lock the
//   caller holds, so detaching never deadlocks. It never waits for a call
//   made on its own thread (detaching from inside the call-back).
#ifndef SDK_BASE_LISTENER_GATE_H_
#define SDK_BASE_LISTENER_GATE_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/sdk_log.h"

namespace lumo {

template <class L>
class ListenerGate {
 public:
  explicit ListenerGate(int waitMs) : waitMs_(waitMs) {}

  void set(L* listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    listener_ = listener;
    if (listener) return;
    const auto self = std::this_thread::get_id();
    auto othersDone = [&] {
      return std::all_of(inFlight_.begin(), inFlight_.end(),
                         [&](std::thread::id id) { return id == self; });
    };
    if (!done_.wait_for(lock, std::chrono::milliseconds(waitMs_), othersDone)) {
      LUMO_LOG(kWarning) << "listener " << static_cast<const void*>(this)
                         << " detached while a call-back is still running on another thread";
    }
  }

  bool isSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_ != nullptr;
  }

  // Calls f(listener) if one is set. Returns whether it was called.
  template <class F>
  bool call(F&& f) {
    L* listener = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!listener_) return false;
      listener = listener_;
      inFlight_.push_back(std::this_thread::get_id());
    }
    f(listener);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find(inFlight_.begin(), inFlight_.end(), std::this_thread::get_id());
      if (it != inFlight_.end()) inFlight_.erase(it);
      done_.notify_all();
    }
    return true;
  }

 private:
  const int waitMs_;
  mutable std::mutex mutex_;  // guards listener_ and inFlight_
  std::condition_variable done_;
  L* listener_ = nullptr;
  std::vector<std::thread::id> inFlight_;  // threads inside a call-back now
};

}  // namespace lumo

#endif  // SDK_BASE_LISTENER_GATE_H_
