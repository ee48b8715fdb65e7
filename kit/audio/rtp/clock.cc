#include "system_wrappers/clock.h"

#include "rtc_base/timeutils.h"

namespace webrtc {
namespace {

class RealTimeClock : public Clock {
 public:
  int64_t TimeInMilliseconds() const override { return rtc::TimeMillis(); }
  int64_t TimeInMicroseconds() const override { return rtc::TimeMicros(); }
};

}  // namespace

Clock* Clock::GetRealTimeClock() {
  static RealTimeClock* clock = new RealTimeClock();  // lives to the end of the process
  return clock;
}

}  // namespace webrtc
