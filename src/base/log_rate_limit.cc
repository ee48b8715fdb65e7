#include "base/log_rate_limit.h"

RateLimitedLogLine::~RateLimitedLogLine() {
  if (m_suppressed > 0) {
    m_message.stream() << " (" << m_suppressed << " similar lines suppressed)";
  }
}
