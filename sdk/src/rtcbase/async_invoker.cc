#include "rtcbase/async_invoker.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "rtc_base/mutex.h"

namespace rtcbase {

// The closures an invoker still owns. Posted tasks reach it through a weak
// reference, so a task that outlives its invoker does nothing.
class RtAsyncInvoker::State {
 public:
  uint64_t add(scoped_refptr<RtAsyncClosure> closure) {
    rtc::MutexLock lock(&mutex_);
    const uint64_t key = nextKey_++;
    pending_.emplace(key, std::move(closure));
    return key;
  }

  // Takes the closure out; null when it was dropped meanwhile.
  scoped_refptr<RtAsyncClosure> take(uint64_t key) {
    rtc::MutexLock lock(&mutex_);
    auto it = pending_.find(key);
    if (it == pending_.end()) return nullptr;
    scoped_refptr<RtAsyncClosure> closure = std::move(it->second);
    pending_.erase(it);
    return closure;
  }

  void clear() {
    std::unordered_map<uint64_t, scoped_refptr<RtAsyncClosure>> dropped;
    {
      rtc::MutexLock lock(&mutex_);
      dropped.swap(pending_);
    }
    // References are released here, outside the lock.
  }

 private:
  rtc::Mutex mutex_;  // guards pending_ and nextKey_
  std::unordered_map<uint64_t, scoped_refptr<RtAsyncClosure>> pending_ GUARDED_BY(mutex_);
  uint64_t nextKey_ GUARDED_BY(mutex_) = 1;
};

RtAsyncInvoker::RtAsyncInvoker() : state_(std::make_shared<State>()) {}

RtAsyncInvoker::~RtAsyncInvoker() { Clear(); }

void RtAsyncInvoker::AsyncInvokeDelayed(RtThread* thread, RtAsyncClosure* closure,
                                        unsigned int delayMs, unsigned int /*id*/) {
  if (!closure) return;
  scoped_refptr<RtAsyncClosure> held(closure);  // a count-0 closure dies with it if dropped
  if (!thread) return;
  const uint64_t key = state_->add(held);
  std::weak_ptr<State> weak = state_;
  auto run = [weak, key] {
    std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    scoped_refptr<RtAsyncClosure> claimed = state->take(key);
    state.reset();
    if (claimed) claimed->Execute();
  };
  // postDelayed would hold the closure itself; here the invoker owns it.
  if (!thread->postDelayed(NewClosure(std::move(run)), delayMs)) state_->take(key);
}

void RtAsyncInvoker::Clear() { state_->clear(); }

}  // namespace rtcbase
