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

#include <chrono>
#include <mutex>
#include <ostream>

class LogRateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultInterval{1000};
  static constexpr int kDefaultBurst = 3;

  explicit LogRateLimit(Clock::duration interval = kDefaultInterval, int burst = kDefaultBurst);

  // -1 when this line is to be held back. Otherwise the line may go out,
  // and the result is the number of lines held back since the last one
  // that went out.
  int take() { return take(Clock::now()); }
  int take(Clock::time_point now);
  // Forgets what went out and what was held back (for tests).
  void reset();

 private:
  std::mutex m_mutex;  // guards everything below
  const Clock::duration m_interval;
  const int m_burst;
  Clock::time_point m_begin;  // start of the current interval
  bool m_started = false;
  int m_passed = 0;      // lines that went out in the current interval
  int m_suppressed = 0;  // lines held back since the last one that went out
};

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
