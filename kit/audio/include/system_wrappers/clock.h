// The kit's wall and monotonic clock for RTP senders.
#ifndef KIT_SYSTEM_WRAPPERS_CLOCK_H_
#define KIT_SYSTEM_WRAPPERS_CLOCK_H_

#include <cstdint>

namespace webrtc {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t TimeInMilliseconds() const = 0;
  virtual int64_t TimeInMicroseconds() const = 0;

  // The process-wide real-time clock; never deleted.
  static Clock* GetRealTimeClock();
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_CLOCK_H_
