// Rate-limited glog lines for warnings that can repeat with every frame or
// packet: at most `burst` lines per `interval` go out, the rest are counted,
// and the next line that goes out says how many similar ones were held back.
//
//   LOG_RATE_LIMITED(WARNING) << "short read: " << n;
//
// Each call site has its own limit, shared by every object and thread that
// passes it (1000 users failing at once still write a few lines a second).
// LOG_RATE_LIMITED_BY(severity, limit) takes a LogRateLimit of the caller's.
#ifndef BASE_LOG_RATE_LIMIT_H_
#define BASE_LOG_RATE_LIMIT_H_

#include <glog/logging.h>

#include <ostream>

#include "common/rate_limit.h"

// The decision of which lines go out, shared with libclipdeck's log.
using LogRateLimit = lumo::RateLimit;

// One glog line that ends with the count of lines held back before it.
class RateLimitedLogLine {
 public:
  RateLimitedLogLine(const char* file, int line, google::LogSeverity severity, int suppressed)
      : m_message(file, line, severity), m_suppressed(suppressed) {}
  // Appends the count; the message itself is written when m_message goes,
  // right after this body.
  ~RateLimitedLogLine();

  std::ostream& stream() { return m_message.stream(); }

 private:
  google::LogMessage m_message;
  const int m_suppressed;
};

#define LOG_RATE_LIMITED_BY(severity, limit)                               \
  for (int lumo_log_suppressed = (limit).take(); lumo_log_suppressed >= 0; \
       lumo_log_suppressed = -1)                                           \
  RateLimitedLogLine(__FILE__, __LINE__, google::GLOG_##severity, lumo_log_suppressed).stream()

#define LOG_RATE_LIMITED(severity)                       \
  LOG_RATE_LIMITED_BY(severity, ([]() -> LogRateLimit& { \
                        static LogRateLimit limit;       \
                        return limit;                    \
                      }()))

#endif  // BASE_LOG_RATE_LIMIT_H_
