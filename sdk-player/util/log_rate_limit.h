// Rate-limited kit log lines for warnings that can repeat with every frame
// or packet: a lumo::RateLimit decides which lines go out, and the next line
// that goes out says how many were held back.
//
//   lumo::RateLimit limit_{std::chrono::seconds(1), 1};
//   RTC_LOG_RATE_LIMITED_BY(LS_WARNING, limit_) << "bad frame " << n;
#ifndef CLIPDECK_SDK_PLAYER_LOG_RATE_LIMIT_H_
#define CLIPDECK_SDK_PLAYER_LOG_RATE_LIMIT_H_

#include <ostream>

#include "common/rate_limit.h"
#include "rtc_base/logging.h"

// One kit log line that ends with the count of lines held back before it.
class RateLimitedRtcLogLine {
 public:
  RateLimitedRtcLogLine(const char* file, int line, rtc::LoggingSeverity severity, int suppressed)
      : message_(file, line, severity), suppressed_(suppressed) {}
  ~RateLimitedRtcLogLine() {
    if (suppressed_ > 0) message_.stream() << " (" << suppressed_ << " similar lines suppressed)";
  }

  std::ostream& stream() { return message_.stream(); }

 private:
  rtc::LogMessage message_;
  const int suppressed_;
};

// Lines below the kit log's level take nothing from the limit.
#define RTC_LOG_RATE_LIMITED_BY(sev, limit)                                                     \
  for (int clipdeck_log_suppressed = rtc::LogMessage::Loggable(rtc::sev) ? (limit).take() : -1; \
       clipdeck_log_suppressed >= 0; clipdeck_log_suppressed = -1)                              \
  RateLimitedRtcLogLine(__FILE__, __LINE__, rtc::sev, clipdeck_log_suppressed).stream()

#endif  // CLIPDECK_SDK_PLAYER_LOG_RATE_LIMIT_H_
