#include "base/log_rate_limit.h"

LogRateLimit::LogRateLimit(Clock::duration interval, int burst)
    : m_interval(interval), m_burst(burst) {}

int LogRateLimit::take(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_started || now - m_begin >= m_interval) {
    m_started = true;
    m_begin = now;
    m_passed = 0;
  }
  if (m_passed >= m_burst) {
    ++m_suppressed;
    return -1;
  }
  ++m_passed;
  const int suppressed = m_suppressed;
  m_suppressed = 0;
  return suppressed;
}

void LogRateLimit::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_started = false;
  m_passed = 0;
  m_suppressed = 0;
}

RateLimitedLogLine::~RateLimitedLogLine() {
  if (m_suppressed > 0) {
    m_message.stream() << " (" << m_suppressed << " similar lines suppressed)";
  }
}
