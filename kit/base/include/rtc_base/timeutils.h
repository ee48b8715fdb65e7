// The kit's clock: milliseconds on a monotonic source.
#ifndef KIT_RTC_BASE_TIMEUTILS_H_
#define KIT_RTC_BASE_TIMEUTILS_H_

#include <cstdint>

namespace rtc {

// Milliseconds since an arbitrary start, as a 32-bit value that wraps.
uint32_t Time();
// The same clock, not truncated.
int64_t TimeMillis();
int64_t TimeMicros();

// later - earlier, correct across one wrap of the 32-bit clock.
inline int32_t TimeDiff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}
inline int32_t TimeSince(uint32_t earlier) { return TimeDiff(Time(), earlier); }

}  // namespace rtc

#endif  // KIT_RTC_BASE_TIMEUTILS_H_
