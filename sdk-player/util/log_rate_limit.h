// Lets one line of a repeated warning through per interval and counts the
// ones held back, so a bad input cannot flood the log.
#ifndef CLIPDECK_SDK_PLAYER_LOG_RATE_LIMIT_H_
#define CLIPDECK_SDK_PLAYER_LOG_RATE_LIMIT_H_

#include <cstdint>
#include <mutex>

#include "rtc_base/timeutils.h"

class LogRateLimit {
 public:
  explicit LogRateLimit(int64_t interval_ms = 1000) : interval_ms_(interval_ms) {}

  // True when a line may be written now; suppressed then gets the number of
  // lines held back since the last one written.
  bool allow(int& suppressed) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = rtc::TimeMillis();
    if (written_ && now - last_ms_ < interval_ms_) {
      ++suppressed_;
      return false;
    }
    written_ = true;
    last_ms_ = now;
    suppressed = suppressed_;
    suppressed_ = 0;
    return true;
  }

 private:
  const int64_t interval_ms_;
  std::mutex mutex_;  // guards the fields below
  bool written_ = false;
  int64_t last_ms_ = 0;
  int suppressed_ = 0;
};

#endif  // CLIPDECK_SDK_PLAYER_LOG_RATE_LIMIT_H_
