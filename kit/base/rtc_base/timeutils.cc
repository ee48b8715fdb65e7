/*
 * Reads the steady clock, so values suit measuring intervals, not telling dates.
 */
#include "rtc_base/timeutils.h"

#include <chrono>

namespace rtc {

int64_t TimeMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t TimeMillis() { return TimeMicros() / 1000; }

// Keeps the low 32 bits, so it wraps about every 49.7 days.
uint32_t Time() { return static_cast<uint32_t>(TimeMillis()); }

}  // namespace rtc
