// Decides which of a repeated event's log lines go out: at most `burst` per
// `interval`, the rest counted, and the next line that goes out is told how
// many were held back. Each deliverable writes the line through its own
// logging layer.
#ifndef COMMON_RATE_LIMIT_H_
#define COMMON_RATE_LIMIT_H_

#include <chrono>

#include "rtc_base/mutex.h"

namespace lumo {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultInterval{1000};
  static constexpr int kDefaultBurst = 3;

  explicit RateLimit(Clock::duration interval = kDefaultInterval, int burst = kDefaultBurst)
      : interval_(interval), burst_(burst) {}

  // -1 when this line is to be held back. Otherwise the line may go out,
  // and the result is the number of lines held back since the last one
  // that went out.
  int take() { return take(Clock::now()); }
  int take(Clock::time_point now) {
    rtc::MutexLock lock(&mutex_);
    if (!started_ || now - begin_ >= interval_) {
      started_ = true;
      begin_ = now;
      passed_ = 0;
    }
    if (passed_ >= burst_) {
      ++suppressed_;
      return -1;
    }
    ++passed_;
    const int suppressed = suppressed_;
    suppressed_ = 0;
    return suppressed;
  }

  // Forgets what went out and what was held back (for tests).
  void reset() {
    rtc::MutexLock lock(&mutex_);
    started_ = false;
    passed_ = 0;
    suppressed_ = 0;
  }

  RateLimit(const RateLimit&) = delete;
  RateLimit& operator=(const RateLimit&) = delete;

 private:
  const Clock::duration interval_;
  const int burst_;
  rtc::Mutex mutex_;
  Clock::time_point begin_ GUARDED_BY(mutex_);  // start of the current interval
  bool started_ GUARDED_BY(mutex_) = false;
  int passed_ GUARDED_BY(mutex_) = 0;      // lines that went out in the current interval
  int suppressed_ GUARDED_BY(mutex_) = 0;  // lines held back since the last one that went out
};

}  // namespace lumo

#endif  // COMMON_RATE_LIMIT_H_
