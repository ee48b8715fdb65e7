// ListenerImp<I, T>: implements the two setTransport operations of interface
// I and holds where output of transport type T goes: a shared transport
// (weak reference) and a raw one. Producers deliver to both.
#ifndef CLIPDECK_MEDIAUTIL_LISTENERIMP_H_
#define CLIPDECK_MEDIAUTIL_LISTENERIMP_H_

#include <memory>

#include "mediautil/result.h"
#include "rtc_base/logging.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

template <class I, class T>
class ListenerImp : public I {
 public:
  Result setTransport(std::weak_ptr<T> listener) override {
    RTC_LOG(LS_INFO) << this << ": " << __func__ << ": "
                     << "listener: " << static_cast<const void*>(listener.lock().get());
    rtc::MutexLock lock(&crit_);
    listener_ = std::move(listener);
    return 0;
  }

  // A null pointer clears the shared transport too.
  Result setTransport(T* listener) override {
    RTC_LOG(LS_INFO) << this << ": " << __func__ << ": "
                     << "raw listener: " << static_cast<const void*>(listener);
    rtc::MutexLock lock(&crit_);
    listener_ptr_ = listener;
    if (!listener) listener_.reset();
    return 0;
  }

 protected:
  // Calls deliver(T&) on the shared transport if it still lives, then on
  // the raw one if set. The holder's lock is not held during the calls.
  template <class F>
  void forEachTransport(F&& deliver) {
    std::shared_ptr<T> shared;
    T* raw = nullptr;
    {
      rtc::MutexLock lock(&crit_);
      shared = listener_.lock();
      raw = listener_ptr_;
    }
    if (shared) deliver(*shared);
    if (raw) deliver(*raw);
  }

  rtc::Mutex crit_;
  std::weak_ptr<T> listener_ GUARDED_BY(crit_);
  T* listener_ptr_ GUARDED_BY(crit_) = nullptr;
};

#endif  // CLIPDECK_MEDIAUTIL_LISTENERIMP_H_
