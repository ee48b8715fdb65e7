// A re-entrant lock and its scoped guard.
#ifndef KIT_RTC_BASE_CRITICALSECTION_H_
#define KIT_RTC_BASE_CRITICALSECTION_H_

#include <mutex>

namespace rtc {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() const { mutex_.lock(); }
  bool TryEnter() const { return mutex_.try_lock(); }
  void Leave() const { mutex_.unlock(); }

 private:
  mutable std::recursive_mutex mutex_;
};

// Holds a CriticalSection for the life of the scope.
class CritScope {
 public:
  explicit CritScope(const CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  const CriticalSection* const cs_;
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_CRITICALSECTION_H_
